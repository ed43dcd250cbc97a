#pragma once

#include "dashboard/DashboardSortOption.h"
#include "shell/AvailableAppUpdate.h"

#include <QLocale>
#include <QString>

#include <optional>

// Everything the dashboard's top bar shows besides the sort menu's own list; the controller makes
// it, the bar shows it.
struct DashboardTopbarValues {
    QString title;
    qsizetype itemCount = 0;
    DashboardSortOption sortOption = DashboardSortOption::newest;
    bool isEditing = false;
    qsizetype selectedCount = 0;
    qsizetype selectedPinnedCount = 0;
    bool isFiltering = false;
    std::optional<AvailableAppUpdate> availableUpdate;
};

// What the dashboard's top bar shows for a set of values, without a window: the item count, the
// edit row's titles, glyphs and enabled states, and the selection text with its tooltip and
// accessible label.
class DashboardTopbarModel {
public:
    struct Values {
        QString title;
        qsizetype itemCount = 0;
        qsizetype selectedCount = 0;
        qsizetype selectedPinnedCount = 0;
        bool isFiltering = false;
    };

    explicit DashboardTopbarModel(Values values, QLocale locale = QLocale());

    const Values &values() const { return m_values; }

    // "1 item", "0 items", "3 items": never mentions the search.
    QString countText() const;
    static QString sortMenuTitle(const QString &optionTitle) {
        return QStringLiteral("Sort by: ") + optionTitle;
    }

    // Everything is selected when there is something and all of it is selected.
    bool isEverythingSelected() const;
    QString selectToggleTitle() const;
    QString selectToggleGlyph() const;
    QString deleteTitle() const;
    QString selectionText() const;
    QString selectionToolTip() const;
    QString selectionAccessibleLabel() const;

    bool isSelectToggleEnabled() const { return m_values.itemCount > 0; }
    bool isManageCollectionsEnabled() const { return m_values.selectedCount > 0; }
    // Disabled with nothing selected and when every selected item is pinned already.
    bool isPinEnabled() const { return m_values.selectedCount != m_values.selectedPinnedCount; }
    bool isUnpinEnabled() const { return m_values.selectedPinnedCount > 0; }
    bool isDeleteEnabled() const { return m_values.selectedCount > 0; }

private:
    QString number(qsizetype value) const;
    QString searchSuffix() const;

    Values m_values;
    QLocale m_locale;
};
