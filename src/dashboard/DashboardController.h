#pragma once

#include "dashboard/DashboardFeedback.h"
#include "dashboard/DashboardListing.h"
#include "dashboard/DashboardSortOption.h"
#include "dashboard/DashboardTopbarModel.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/system/MonotonicClock.h"
#include "shell/AvailableAppUpdate.h"
#include "sidebar/DashboardSelectionKey.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ClipboardDeletionUndo;
class DashboardItemQuery;
class DelayedCall;
class DetailsNoteDrafts;
class DragDropManager;
class ModelContext;
class PermissionSetupProgress;
class UpdateService;
class UserDefaults;

// The dashboard's state and rules, without widgets: the selection key, search, order, edit-mode
// selection, details item, open collection modal and feedback message, the displayed list and
// every action the dashboard's controls and cards start. Widgets read the getters, write through
// the setters and repaint on the signals. Main thread only.
class DashboardController : public QObject {
    Q_OBJECT

public:
    static constexpr int cardPageSize = 100;

    // The update button's two needs; from(UpdateService&) wires the application's service.
    struct UpdateHooks {
        std::function<std::optional<AvailableAppUpdate>()> availableUpdate;
        // A user-started check (or the not-configured alert).
        std::function<void()> checkForUpdates;

        static UpdateHooks from(UpdateService &service);
    };

    struct Collaborators {
        ModelContext &context;
        DashboardItemQuery &query;
        ClipboardDeletionUndo &deletionUndo;
        DragDropManager &dragDrop;
        PermissionSetupProgress &permissionSetup;
        MonotonicClock &clock;
        UserDefaults *defaults = nullptr;                   // "autoSaveClipboard"; none reads true
        std::function<void(const QString &)> announce = {}; // accessibility announcement
        UpdateHooks updates = {};
    };

    // Everything the top bar shows besides the sort menu's own list.
    using TopbarValues = DashboardTopbarValues;

    explicit DashboardController(Collaborators collaborators, QObject *parent = nullptr);
    ~DashboardController() override;

    // Wires the application's update service (its values and its change signal).
    void connectUpdateService(UpdateService &service);

    // ---- State ------------------------------------------------------------------------------
    QString selectedCategory() const { return m_selectedCategory; }
    QString previousAppCategory() const { return m_previousAppCategory; }
    // The key the list filters by: the one that was left while settings are shown.
    QString effectiveCategory() const;
    QString searchText() const { return m_searchText; }
    DashboardSortOption sortOption() const { return m_sortOption; }
    bool isDashboardEditing() const { return m_isEditing; }
    const QSet<QUuid> &selectedDashboardItemIDs() const { return m_selectedIds; }
    ItemPtr selectedItem() const { return m_selectedItem; }
    int visibleDashboardItemLimit() const { return m_visibleLimit; }
    bool isShowingCollectionModal() const { return m_isShowingCollectionModal; }
    CategoryDefinitionPtr editingCollection() const { return m_editingCollection; }
    const QList<ItemPtr> &collectionAssignmentItems() const { return m_assignmentItems; }
    // Every collection, by name.
    const QList<CategoryDefinitionPtr> &categories() const { return m_categories; }
    // Names of every collection, by name; the collection editor passes its own id to leave it out.
    QStringList collectionNames(const std::optional<QUuid> &excluding = std::nullopt) const;
    const DashboardFeedback &feedback() const { return m_feedback; }
    // Unsaved note drafts, handed to every details pane the dashboard shows.
    DetailsNoteDrafts &detailsNoteDrafts() { return *m_noteDrafts; }
    bool autoSaveClipboard() const;

    bool isInSettings() const {
        return DashboardSelectionKey(m_selectedCategory).kind() == DashboardSelectionKey::Kind::settings;
    }
    bool isSetupShown() const;
    // A collection modal is open, or permission setup covers the window.
    bool isDashboardInteractionBlocked() const;
    // The new-collection modal, the collection editor or the membership editor is open.
    bool isCollectionModalOpen() const;

    // The displayed list in grid order (filtered, searched, ordered; store keys and ids only).
    const DashboardListing &listing() const { return m_listing; }
    // Selected ids that are displayed, in grid order, and the store keys of those items.
    QVector<QUuid> selectedIdsInGridOrder() const;
    QVector<qint64> selectedKeysInGridOrder() const;
    qsizetype selectedCount() const;
    qsizetype selectedPinnedCount() const;
    // The selected items in grid order, loaded for an action (binary values not loaded).
    QList<ItemPtr> selectedDashboardItems() const;
    // Items of the displayed list at grid positions [first, first + count), loaded on demand.
    QList<ItemPtr> displayedItems(qsizetype first, qsizetype count) const;

    QString dashboardTitle() const;
    // "sys_Pinned" gives "Pinned"; "smart_", "app_" and "col_" keys the text after the prefix;
    // anything else "All".
    static QString titleForCategory(const QString &key);
    bool isFiltering() const;
    std::optional<AvailableAppUpdate> availableUpdate() const;
    TopbarValues topbarValues() const;
    // Titles and enabled states of the top bar for these values.
    DashboardTopbarModel topbarModel() const;

    // Snapshots held for undo, and the deleted-items capsule's text ("3 items deleted"); empty
    // text when nothing can be undone.
    qsizetype deletedItemCount() const;
    QString deletedItemsMessage() const;

    // ---- Setters (what widgets write) --------------------------------------------------------
    void setSelectedCategory(const QString &key);
    void setSearchText(const QString &text);
    void setSortOption(DashboardSortOption option);
    void setDashboardEditing(bool editing);
    void setSelectedItem(const ItemPtr &item);
    void loadMore(); // the grid's paging: one more page of cards
    void setShowingCollectionModal(bool showing);
    void setEditingCollection(const CategoryDefinitionPtr &collection);
    void setCollectionAssignmentItems(const QList<ItemPtr> &items);
    // The collection modal layer's backdrop: closes what is open.
    void dismissCollectionModal();

    // ---- Handlers ----------------------------------------------------------------------------
    // Escape: closes the innermost open thing; nothing while setup is shown.
    void handleExitCommand();
    // "SwitchToSettingsTab": settings at once with the details pane closed.
    void showSettingsTab();
    // "Back to App" of the settings screen.
    void backToApp();
    void handleAppear();
    void handleDisappear();
    // A drop on the window; always answers false (not handled).
    bool handleDashboardDrop();
    // The displayed list now, without waiting for the coalesced evaluation (tests, first show).
    void refreshNow();

    // ---- Feedback ---------------------------------------------------------------------------
    static constexpr double copiedDuration = 1.5;
    static constexpr double messageDuration = 2.0;
    static constexpr double errorDuration = 4.0;
    void showFeedback(const QString &message, bool isError, double duration);

    // ---- Actions ----------------------------------------------------------------------------
    bool createCollection(const QString &name, const QString &colorHex);
    bool saveEditedCollection(const CategoryDefinitionPtr &collection, const QString &name,
                              const QString &colorHex);
    // The collection editor's save: the collection it was opened for.
    bool saveEditingCollection(const QString &name, const QString &colorHex);
    bool applyCollectionMembership(const QHash<QUuid, bool> &changes);
    void appendToPreviousText(const ItemPtr &item, const ItemPtr &target);
    void deleteItems(const QList<ItemPtr> &items);
    void deleteItem(const ItemPtr &item);
    void restoreDeletedItems();
    void checkForUpdates();
    // The manage-collections modal's create button: the new-collection modal in its place.
    void openCollectionCreationFromMembership();

    // Card and details callbacks.
    void cardCopyCompleted();
    void cardCopyFailed();
    void cardOpenLinkFailed();
    void detailsCopyCompleted();
    void detailsCopyFailed();
    void manageCollections(const ItemPtr &item); // a card's "Manage Collections"
    void toggleItemSelection(const QUuid &id);

    // Edit mode.
    void toggleSelectAll();
    void manageCollectionsForSelection();
    void setPinnedForSelection(bool pinned);
    void deleteSelectedItems();

    // ---- Hovered-card copy ------------------------------------------------------------------
    using CopyAction = std::function<void()>;
    using CopyActionProvider = std::function<CopyAction()>;
    // Reads the hovered card's current copy action (the grid's target) at the key press.
    void setHoveredCopyActionSource(CopyActionProvider source) { m_hoveredCopySource = std::move(source); }
    // The provider for the Ctrl+C handler: empty in settings, with the details pane open or while
    // interaction is blocked.
    CopyActionProvider hoveredCardCopyActionProvider() const;
    // The same decision taken at the moment of the key press: the action to run, or none.
    CopyAction hoveredCardCopyAction() const;

Q_SIGNALS:
    // Any state below changed (one signal for widgets that repaint on everything).
    void stateChanged();
    void selectedCategoryChanged(const QString &key);
    void searchTextChanged(const QString &text);
    void sortOptionChanged(DashboardSortOption option);
    void editingChanged(bool editing);
    void selectionChanged();
    void selectedItemChanged();
    void visibleItemLimitChanged(int limit);
    void modalChanged();
    void listingChanged();
    void categoriesChanged();
    void feedbackChanged();
    void deletedItemsChanged();
    void availableUpdateChanged();
    void interactionBlockedChanged(bool blocked);

private:
    void storeChanged();
    void scheduleRefresh();
    void refreshCategories();
    void pruneSelection();
    void handleCategoryChange(const QString &oldKey);
    void setSelectedIds(QSet<QUuid> ids);
    void setVisibleLimit(int limit);
    void startFeedbackDismissal();
    void noteBlockedChange(bool wasBlocked);
    QList<ItemPtr> loadItems(const QVector<qint64> &keys) const;
    void deleteRows(const QVector<qint64> &keys, const QVector<QUuid> &ids);

    ModelContext &m_context;
    DashboardItemQuery &m_query;
    ClipboardDeletionUndo &m_deletionUndo;
    DragDropManager &m_dragDrop;
    PermissionSetupProgress &m_permissionSetup;
    MonotonicClock &m_clock;
    UserDefaults *m_defaults;
    std::function<void(const QString &)> m_announce;
    UpdateHooks m_updates;

    QString m_selectedCategory = DashboardSelectionKey::initial();
    QString m_previousAppCategory = DashboardSelectionKey::allItems();
    QString m_searchText;
    DashboardSortOption m_sortOption = DashboardSortOption::newest;
    bool m_isEditing = false;
    QSet<QUuid> m_selectedIds;
    ItemPtr m_selectedItem;
    int m_visibleLimit = cardPageSize;
    bool m_isShowingCollectionModal = false;
    CategoryDefinitionPtr m_editingCollection;
    QList<ItemPtr> m_assignmentItems;
    QList<CategoryDefinitionPtr> m_categories;
    DashboardListing m_listing;
    DashboardFeedback m_feedback;
    std::shared_ptr<DelayedCall> m_feedbackDismissal;
    CopyActionProvider m_hoveredCopySource;
    std::unique_ptr<DetailsNoteDrafts> m_noteDrafts;
    bool m_refreshScheduled = false;
    bool m_categoriesStale = true;
};
