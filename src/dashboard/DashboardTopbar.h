#pragma once

#include "dashboard/DashboardSortOption.h"
#include "dashboard/DashboardTopbarModel.h"
#include "shell/AvailableAppUpdate.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class DashboardToolbarButton;
class DashboardUpdateButton;
class MonotonicClock;
class QGraphicsOpacityEffect;
class QMenu;
class QVariantAnimation;
class ThemedTextLine;

// The 56-high strip above the dashboard's cards. Normally it names what the
// grid shows and how many items that is, offers the sort order, "Edit" and,
// when an update was found, the update button. In edit mode it is the batch
// bar: select all or none, the selection count, "Manage Collections", "Pin",
// "Unpin", "Delete <n>" and "Done". It owns no data: the owner hands it values
// and callbacks; the sort option and the edit flag it also changes itself when
// the user picks them, and tells the owner.
class DashboardTopbar : public QWidget {
    Q_OBJECT
public:
    using Values = DashboardTopbarValues;
    struct Callbacks {
        std::function<void(DashboardSortOption)> setSortOption;
        std::function<void(bool)> setEditing;
        std::function<void()> onToggleSelectAll;
        std::function<void()> onManageCollections;
        std::function<void()> onPinSelected;
        std::function<void()> onUnpinSelected;
        std::function<void()> onDeleteSelected;
        std::function<void()> onUpdate;
    };

    static constexpr int height = 56;
    static constexpr int horizontalPadding = 16;
    static constexpr qreal topRightRadius = 16;

    explicit DashboardTopbar(Callbacks callbacks, QWidget *parent = nullptr, MonotonicClock *clock = nullptr);

    const Values &values() const { return m_values; }
    void setValues(const Values &values);
    DashboardTopbarModel model() const;

    // The parts, for the window's owner and for tests.
    QWidget *normalRow() const { return m_normalRow; }
    QWidget *editRow() const { return m_editRow; }
    ThemedTextLine *titleLine() const { return m_title; }
    ThemedTextLine *countLine() const { return m_count; }
    ThemedTextLine *selectionLine() const { return m_selection; }
    DashboardToolbarButton *sortButton() const { return m_sort; }
    QMenu *sortMenu() const { return m_sortMenu; }
    DashboardToolbarButton *editButton() const { return m_edit; }
    DashboardUpdateButton *updateButton() const { return m_update; } // null without an update
    DashboardToolbarButton *selectToggle() const { return m_selectToggle; }
    DashboardToolbarButton *manageCollectionsButton() const { return m_manage; }
    DashboardToolbarButton *pinButton() const { return m_pin; }
    DashboardToolbarButton *unpinButton() const { return m_unpin; }
    DashboardToolbarButton *deleteButton() const { return m_delete; }
    DashboardToolbarButton *doneButton() const { return m_done; }
    // How far the title's and the count's cross-fade has come (1 when none runs).
    qreal titleFadeProgress() const { return m_titleFade.progress; }
    qreal countFadeProgress() const { return m_countFade.progress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A change of text cross-fades: the old text, as it was drawn, fades out under the new one.
    struct TextFade {
        ThemedTextLine *line = nullptr;
        QGraphicsOpacityEffect *effect = nullptr;
        QVariantAnimation *animation = nullptr;
        QPixmap previous;
        QRect previousRect;
        qreal progress = 1;
    };
    void setupFade(TextFade &fade, ThemedTextLine *line);
    void setFadingText(TextFade &fade, const QString &text);

    void refresh();
    void rebuildSortMenu();
    void chooseSort(DashboardSortOption option);
    void setEditing(bool editing);
    void layoutRows();

    Callbacks m_callbacks;
    MonotonicClock *m_clock;
    Values m_values;
    QWidget *m_normalRow;
    QWidget *m_editRow;
    ThemedTextLine *m_title;
    ThemedTextLine *m_count;
    QWidget *m_normalDivider;
    DashboardToolbarButton *m_sort;
    QMenu *m_sortMenu;
    DashboardToolbarButton *m_edit;
    DashboardUpdateButton *m_update = nullptr;
    DashboardToolbarButton *m_selectToggle;
    ThemedTextLine *m_selection;
    DashboardToolbarButton *m_manage;
    DashboardToolbarButton *m_pin;
    DashboardToolbarButton *m_unpin;
    DashboardToolbarButton *m_delete;
    QWidget *m_editDivider;
    DashboardToolbarButton *m_done;
    TextFade m_titleFade;
    TextFade m_countFade;
};
