#pragma once

#include "model/CategoryDefinition.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarCountsLedger.h"
#include "sidebar/SidebarHistoryCounts.h"
#include "sidebar/SidebarItemButton.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppIconCache;
class ModelContext;
class QScrollArea;
class QVBoxLayout;
class SidebarSearchField;

// The dashboard's navigation column: search field, Pinned, the smart categories, one row per
// source application, the collections and a New Collection row, and Settings in a footer. The
// counts come from grouped store queries, asked again after each change of the store (several
// changes in one turn of the event loop make one rebuild). The selection key and the search text
// belong to the dashboard: it sets them here and learns of changes through the signals.
class SidebarMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 240;

    struct Actions {
        std::function<void()> onCreateCollection;
        std::function<void(const CategoryDefinitionPtr &)> onEditCollection;
    };

    SidebarMenuView(ModelContext &context, SidebarCollectionActions &collectionActions, AppIconCache &icons,
                    Actions actions, QWidget *parent = nullptr);

    QString selectedCategory() const { return m_selection; }
    // Written by the dashboard; no signal.
    void setSelectedCategory(const QString &key);
    QString searchText() const;
    void setSearchText(const QString &text);

    // The key the sidebar finds when it comes on screen, normalised (see SidebarNavigation).
    void normalizeSelection();

    // Runs any pending rebuild now (tests, benchmarks).
    void rebuildNow();
    // How many times the rows were made afresh (a change of the applications or collections
    // listed); otherwise a rebuild only gives the rows their new counts.
    int structureBuildCount() const { return m_structureBuilds; }
    const SidebarCountsLedger &ledger() const { return m_ledger; }
    const SidebarHistoryCounts &counts() const { return m_counts; }
    QList<CategoryDefinitionPtr> collections() const { return m_collections; }

    // Rows by key (collections by "col_" + name; the first of a name).
    SidebarItemButton *row(const QString &key) const { return m_rows.value(key); }
    QList<SidebarItemButton *> rows() const;
    bool showsApplications() const { return m_appsSection != nullptr; }
    SidebarSearchField *searchField() const { return m_search; }

    void duplicateCollection(const CategoryDefinitionPtr &collection);
    void deleteCollection(const CategoryDefinitionPtr &collection);

Q_SIGNALS:
    void selectedCategoryChanged(const QString &key);
    void searchTextChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void buildRows();
    void updateCounts();
    void activate(const QString &key);
    SidebarItemButton *addRow(QVBoxLayout *layout, const QString &key, const QString &title);
    QWidget *caption(const QString &text);
    void refreshSelection();

    ModelContext &m_context;
    SidebarCollectionActions &m_collectionActions;
    AppIconCache &m_icons;
    Actions m_actions;
    QString m_selection;
    SidebarCountsLedger m_ledger;
    SidebarHistoryCounts m_counts;
    // What the rows were made for: the application names, then each collection's id, name and colour.
    QStringList m_structure;
    int m_structureBuilds = 0;
    QList<CategoryDefinitionPtr> m_collections;
    bool m_rebuildPending = false;

    SidebarSearchField *m_search;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_sections;
    QWidget *m_appsSection = nullptr;
    QHash<QString, SidebarItemButton *> m_rows;
    QHash<SidebarItemButton *, QString> m_keys;
    QHash<SidebarItemButton *, CategoryDefinitionPtr> m_collectionRows;
    QHash<SidebarItemButton *, QString> m_appRows; // application rows by name
    SidebarItemButton *m_settingsRow;
};
