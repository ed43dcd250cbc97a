#pragma once

#include "fastpaste/QuickPasteRowContent.h"
#include "model/Item.h"
#include "platform/workspace/Workspace.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class ClipboardDeletionUndo;
class HUDOperationFeedback;
class ItemSearchIndex;
class ModelContext;
class QAbstractButton;
class QHBoxLayout;
class QMenu;
class QuickPasteHUDRow;
class QuickPasteHUDState;
class QVBoxLayout;
class SidebarSearchField;
class SourceAppIconProvider;
class SurfaceWidget;
class ThemedTextLine;
class UserDefaults;

// The Fast Paste panel's content: a header (title, and the undo of recent deletions or the
// shortcut hint), the search field and up to nine numbered rows of the items the panel lists,
// with the failure banner laid over the bottom while the panel state holds a message. It shows
// the panel state (QuickPasteHUDState) and changes it only through its setters; what the rows do
// is left to the services it is given. Its rows are made once and bound anew at every refresh.
class QuickPasteHUDView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 436;
    static constexpr int rowHeight = 48;
    static constexpr int maxRows = 9;
    static constexpr qreal cornerRadius = 16;
    static constexpr int bannerInset = 16;

    // What the window around the view does for it. Each may be empty.
    struct Actions {
        std::function<void()> closeHUD;
        std::function<void(const QSizeF &)> contentSizeChanged;
        std::function<std::optional<RunningApplication>()> pasteDestination;
    };

    // What the rows and the header do. Each may be empty: without displayedItems the view asks the
    // store's item query, without undoDeletion it undoes through the deletion buffer, and the
    // others then do nothing.
    struct Services {
        // The rows for a search text, at most `limit`, newest first.
        std::function<QList<ItemPtr>(const QString &search, int limit)> displayedItems;
        std::function<void(const ItemPtr &item, const std::optional<QString> &transformedText, bool copyOnly)>
            pasteItem;
        // A new menu for the row's item, parented to `parent` (the row's actions button); the view
        // shows it below that button and deletes it once it has closed. Null: no menu.
        std::function<QMenu *(const ItemPtr &item, int rowIndex, QWidget *parent)> itemActionsMenu;
        // False: the items could not be restored.
        std::function<bool()> undoDeletion;
        // The banner's settings action after a paste refused for want of the permission; none
        // where the desktop has no page that allows pasting.
        std::function<void()> openPermissionSettings;
        // The history's search (shared with the dashboard); none: the store is searched row by row.
        ItemSearchIndex *searchIndex = nullptr;
        // The source applications' icons; none: the rows show no icon.
        SourceAppIconProvider *sourceIcons = nullptr;
    };

    // How a row was chosen: a click copies (unless clicks paste), a shortcut pastes.
    enum class RowTrigger { click, shortcut };

    QuickPasteHUDView(Actions actions, Services services, QuickPasteHUDState &state,
                      ClipboardDeletionUndo &deletionUndo, ModelContext &context, UserDefaults &defaults,
                      QWidget *parent = nullptr);
    ~QuickPasteHUDView() override;

    // Asks for the rows again and lays them out; reports a new size.
    void refresh();
    // Hands the row's item to pasteItem: copy only for a click unless clicks paste. An index
    // outside the rows does nothing.
    void activateRow(int index, RowTrigger trigger);

    // The items shown, top to bottom.
    const QList<ItemPtr> &displayedItems() const { return m_items; }
    // How many rows the settings allow now (3 to 9).
    int displayedRowLimit() const;
    // The texts of the rows shown, top to bottom.
    QStringList rowTexts() const;
    QString headerText() const;
    // "Clipboard is empty." or "No results found." while no row shows; empty otherwise.
    QString emptyText() const;
    // The application a paste would go to, as the window around the view says.
    std::optional<RunningApplication> pasteDestination() const;
    // The size last reported through contentSizeChanged.
    QSizeF reportedSize() const { return m_reportedSize; }

    QuickPasteHUDState &state() const { return m_state; }
    // Row widgets 0 to 8, made once; those beyond the items are hidden.
    QuickPasteHUDRow *row(int index) const;
    SidebarSearchField *searchField() const { return m_search; }
    // The surface the rows lie on; the keyboard rests on it while the search field does not have it.
    QWidget *list() const;
    // What the list shows, top to bottom: the rows of the items shown, or the text that says there
    // are none.
    QList<QWidget *> listEntries() const;
    // The header's undo button (hidden while nothing can be undone).
    QAbstractButton *undoButton() const { return m_undo; }
    // The banner, while the state holds a message; null otherwise.
    HUDOperationFeedback *banner() const { return m_banner; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct CachedContent {
        qint64 storedBytes = -1;
        QString contentType;
        QuickPasteRowContent content;
    };

    QList<ItemPtr> fetchItems(const QString &search, int limit) const;
    QuickPasteRowContent contentFor(const ItemPtr &item);
    // The parts the constructor builds, and the state the view follows.
    QHBoxLayout *buildHeader();
    QWidget *buildList();
    void followState();
    void updateHeader();
    void updateSelection(bool animated);
    // The row the state highlights; null when none is.
    QuickPasteHUDRow *highlightedRow() const;
    void tellHighlight();
    // Tells assistive technologies that the widget has the focus, while the panel is active.
    void tellFocus(QWidget *widget);
    void updateBanner();
    void placeBanner();
    void showActionsMenu(int index, QWidget *anchor);
    void undo();
    void reportSizeIfChanged();
    void scheduleRefresh();
    void markStale();

    Actions m_actions;
    Services m_services;
    QuickPasteHUDState &m_state;
    ClipboardDeletionUndo &m_deletionUndo;
    ModelContext &m_context;
    UserDefaults &m_defaults;

    ThemedTextLine *m_title = nullptr;
    ThemedTextLine *m_hint = nullptr;
    QAbstractButton *m_undo = nullptr;
    SidebarSearchField *m_search = nullptr;
    SurfaceWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_empty = nullptr;
    ThemedTextLine *m_emptyText = nullptr;
    QList<QuickPasteHUDRow *> m_rows;
    HUDOperationFeedback *m_banner = nullptr;
    // The highlighted row assistive technologies were last told of as the focus.
    QuickPasteHUDRow *m_toldRow = nullptr;

    QList<ItemPtr> m_items;
    // Row contents of items already read, so that an opening reads no item's text twice; an item
    // saved with changes, or whose stored size or type differs, is read again.
    QHash<QUuid, CachedContent> m_contentCache;
    QSizeF m_reportedSize;
    bool m_refreshScheduled = false;
    bool m_stale = true;
};
