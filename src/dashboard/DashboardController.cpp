/*
 * Holds the dashboard's state, such as sidebar key, search text, sort order, selection, dialogs
 * and feedback, and announces changes by signals. A setter returns early for an equal value; one
 * that affects the list schedules a refresh, and refreshNow() then runs the query, swaps the
 * listing and drops selected items that are no longer in it. Saves and rollbacks of the store take
 * the same route, with the collections reloaded first. The selection helpers read the current
 * listing, so they are as fresh as the last refresh. Feedback runs beside this on its own
 * cancellable timer.
 */
#include "dashboard/DashboardController.h"

#include "dashboard/DashboardHoverCopy.h"
#include "dashboard/DashboardItemQuery.h"
#include "dashboard/DashboardMessages.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/PersistenceLog.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/UpdateService.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "ui/DragDropManager.h"

#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

// How long the card that was dropped keeps its landing mark.
constexpr std::chrono::milliseconds dropPlaceholderDelay{350};

// Rounds to the nearest millisecond: 1.2346 becomes 1235, where plain truncation would give 1234.
std::chrono::milliseconds seconds(double value) {
    return std::chrono::milliseconds(qRound64(value * 1000.0));
}

} // namespace

DashboardController::UpdateHooks DashboardController::UpdateHooks::from(UpdateService &service) {
    // The hooks hold a guarded pointer, so once the service is destroyed they report no update and
    // do nothing.
    QPointer<UpdateService> guarded(&service);
    return UpdateHooks{
        .availableUpdate = [guarded]() -> std::optional<AvailableAppUpdate> {
            return guarded ? guarded->availableUpdate() : std::nullopt;
        },
        .checkForUpdates =
            [guarded] {
                if (guarded)
                    guarded->checkForUpdates();
            },
    };
}

DashboardController::DashboardController(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_context(collaborators.context)
    , m_query(collaborators.query)
    , m_deletionUndo(collaborators.deletionUndo)
    , m_dragDrop(collaborators.dragDrop)
    , m_permissionSetup(collaborators.permissionSetup)
    , m_clock(collaborators.clock)
    , m_defaults(collaborators.defaults)
    , m_announce(std::move(collaborators.announce))
    , m_updates(std::move(collaborators.updates))
    , m_noteDrafts(std::make_unique<DetailsNoteDrafts>()) {
    // A rollback can change items and collections just as a save can, so both lead to a reload.
    connect(&m_context, &ModelContext::didSave, this, [this] { storeChanged(); });
    connect(&m_context, &ModelContext::didRollback, this, [this] { storeChanged(); });
    connect(&m_deletionUndo, &ClipboardDeletionUndo::snapshotsChanged, this, [this] {
        Q_EMIT deletedItemsChanged();
        Q_EMIT stateChanged();
    });
    connect(&m_permissionSetup, &PermissionSetupProgress::stepChanged, this, [this] {
        // Sent at each setup step, even if the value stays the same; the dialog setters go through
        // noteBlockedChange() and send it only on a change.
        Q_EMIT interactionBlockedChanged(isDashboardInteractionBlocked());
        Q_EMIT stateChanged();
    });
    // Both run directly and not through scheduleRefresh(), so the collections and the listing are
    // loaded when the constructor returns, unless a fetch fails.
    refreshCategories();
    refreshNow();
}

DashboardController::~DashboardController() {
    if (m_feedbackDismissal)
        m_feedbackDismissal->cancel();
}

void DashboardController::connectUpdateService(UpdateService &service) {
    m_updates = UpdateHooks::from(service);
    connect(&service, &UpdateService::availableUpdateChanged, this, [this] {
        Q_EMIT availableUpdateChanged();
        Q_EMIT stateChanged();
    });
    // The service may have found an update before this connection was made, so listeners are told
    // to look once now.
    Q_EMIT availableUpdateChanged();
}

// ---- State ---------------------------------------------------------------------------------------

QString DashboardController::effectiveCategory() const {
    // In settings the list keeps to the category that was left, so a refresh there still queries
    // what the user returns to.
    return isInSettings() ? m_previousAppCategory : m_selectedCategory;
}

bool DashboardController::autoSaveClipboard() const {
    // Without a settings store the key's own fallback applies.
    return m_defaults ? m_defaults->value(SettingsKeys::autoSaveClipboard)
                      : SettingsKeys::autoSaveClipboard.fallback();
}

QStringList DashboardController::collectionNames(const std::optional<QUuid> &excluding) const {
    QStringList names;
    for (const CategoryDefinitionPtr &collection : m_categories) {
        if (!excluding || collection->id() != *excluding)
            names << collection->name();
    }
    return names;
}

bool DashboardController::isSetupShown() const {
    return m_permissionSetup.step() != PermissionSetupProgress::Step::completed;
}

bool DashboardController::isDashboardInteractionBlocked() const {
    return isSetupShown() || isCollectionModalOpen();
}

bool DashboardController::isCollectionModalOpen() const {
    return m_isShowingCollectionModal || m_editingCollection || !m_assignmentItems.isEmpty();
}

// Walks the listing and not the set, because a QSet has no order of its own. Selected ids that are
// not listed are left out.
QVector<QUuid> DashboardController::selectedIdsInGridOrder() const {
    QVector<QUuid> ids;
    if (m_selectedIds.isEmpty())
        return ids;
    ids.reserve(m_selectedIds.size());
    for (const QUuid &id : m_listing.ids) {
        if (m_selectedIds.contains(id))
            ids.append(id);
    }
    return ids;
}

QVector<qint64> DashboardController::selectedKeysInGridOrder() const {
    QVector<qint64> keys;
    if (m_selectedIds.isEmpty())
        return keys;
    keys.reserve(m_selectedIds.size());
    // ids and keys run in parallel: index i means the same item in both.
    for (qsizetype i = 0; i < m_listing.size(); ++i) {
        if (m_selectedIds.contains(m_listing.ids[i]))
            keys.append(m_listing.keys[i]);
    }
    return keys;
}

// Counts only ids found in the listing, so the result can be lower than the size of the set. That
// happens while listingChanged is being handled, before pruneSelection() has run, and in settings,
// where pruning is skipped.
qsizetype DashboardController::selectedCount() const {
    if (m_selectedIds.isEmpty())
        return 0;
    qsizetype count = 0;
    for (const QUuid &id : m_selectedIds) {
        if (m_listing.indexOf(id) >= 0)
            ++count;
    }
    return count;
}

qsizetype DashboardController::selectedPinnedCount() const {
    if (m_selectedIds.isEmpty())
        return 0;
    qsizetype count = 0;
    for (const QUuid &id : m_selectedIds) {
        const qsizetype index = m_listing.indexOf(id);
        // A negative index means that the id is not listed, so it has to be ruled out before the
        // lookup.
        if (index >= 0 && m_listing.pinned[index])
            ++count;
    }
    return count;
}

QList<ItemPtr> DashboardController::loadItems(const QVector<qint64> &keys) const {
    if (keys.isEmpty())
        return {};
    auto items = m_query.items(keys);
    // Callers can't tell a failed fetch from an empty result; the log is the only trace of it.
    if (!items) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return {};
    }
    return *items;
}

QList<ItemPtr> DashboardController::selectedDashboardItems() const {
    return loadItems(selectedKeysInGridOrder());
}

QList<ItemPtr> DashboardController::displayedItems(qsizetype first, qsizetype count) const {
    // `first` is clamped before `count`, whose upper bound depends on it and would otherwise turn
    // negative. With 50 entries, first 40 and count 20 become 40 and 10, and a first of 60 gives
    // an empty list.
    first = qBound<qsizetype>(0, first, m_listing.size());
    count = qBound<qsizetype>(0, count, m_listing.size() - first);
    return loadItems(m_listing.keys.mid(first, count));
}

QString DashboardController::dashboardTitle() const {
    return titleForCategory(m_selectedCategory);
}

QString DashboardController::titleForCategory(const QString &keyText) {
    const DashboardSelectionKey key(keyText);
    switch (key.kind()) {
    case DashboardSelectionKey::Kind::pinned:
        return QStringLiteral("Pinned");
    case DashboardSelectionKey::Kind::smartCategory:
    case DashboardSelectionKey::Kind::application:
    case DashboardSelectionKey::Kind::collection:
        return key.name();
    case DashboardSelectionKey::Kind::settings:
    case DashboardSelectionKey::Kind::other:
        break;
    }
    // Settings and any kind without a title of its own end up here.
    return QStringLiteral("All");
}

bool DashboardController::isFiltering() const {
    // Trimmed, so a search text of spaces alone does not count as filtering.
    return !m_searchText.trimmed().isEmpty();
}

std::optional<AvailableAppUpdate> DashboardController::availableUpdate() const {
    // An unset hook counts as no update.
    return m_updates.availableUpdate ? m_updates.availableUpdate() : std::nullopt;
}

DashboardController::TopbarValues DashboardController::topbarValues() const {
    return TopbarValues{
        .title = dashboardTitle(),
        .itemCount = m_listing.size(),
        .sortOption = m_sortOption,
        .isEditing = m_isEditing,
        .selectedCount = selectedCount(),
        .selectedPinnedCount = selectedPinnedCount(),
        .isFiltering = isFiltering(),
        .availableUpdate = availableUpdate(),
    };
}

DashboardTopbarModel DashboardController::topbarModel() const {
    return DashboardTopbarModel({.title = dashboardTitle(),
                                 .itemCount = m_listing.size(),
                                 .selectedCount = selectedCount(),
                                 .selectedPinnedCount = selectedPinnedCount(),
                                 .isFiltering = isFiltering()});
}

qsizetype DashboardController::deletedItemCount() const {
    return m_deletionUndo.snapshots().size();
}

QString DashboardController::deletedItemsMessage() const {
    const qsizetype count = deletedItemCount();
    return count > 0 ? DashboardMessages::counted(count, QStringLiteral("deleted")) : QString();
}

// ---- Setters -------------------------------------------------------------------------------------

void DashboardController::setSelectedCategory(const QString &key) {
    if (key == m_selectedCategory)
        return;
    // The old key is kept and passed on, since m_selectedCategory already holds the new one when
    // handleCategoryChange() runs.
    const QString oldKey = std::exchange(m_selectedCategory, key);
    Q_EMIT selectedCategoryChanged(key);
    handleCategoryChange(oldKey);
    scheduleRefresh();
    Q_EMIT stateChanged();
}

void DashboardController::handleCategoryChange(const QString &oldKey) {
    // Read before the assignment dialog is closed below, so that the last line can tell whether
    // closing it has unblocked the dashboard.
    const bool wasBlocked = isDashboardInteractionBlocked();
    if (!m_assignmentItems.isEmpty()) {
        m_assignmentItems.clear();
        Q_EMIT modalChanged();
    }
    using Kind = DashboardSelectionKey::Kind;
    // Only the step from another key into settings records the way back; moving between other keys
    // leaves it alone. The initial key is recorded as the key for all items.
    if (isInSettings() && DashboardSelectionKey(oldKey).kind() != Kind::settings)
        m_previousAppCategory =
            oldKey == DashboardSelectionKey::initial().text() ? DashboardSelectionKey::allItems() : oldKey;
    setSelectedItem(nullptr);
    setDashboardEditing(false);
    // Leaving edit mode clears the ids too, but setDashboardEditing() returns early when the mode
    // was off, so they are cleared here in any case.
    setSelectedIds({});
    setVisibleLimit(cardPageSize);
    noteBlockedChange(wasBlocked);
}

void DashboardController::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged(text);
    // Another search text gives another list, so paging starts over at once. The listing itself
    // still belongs to the old text until the scheduled refresh has run.
    setVisibleLimit(cardPageSize);
    scheduleRefresh();
    Q_EMIT stateChanged();
}

void DashboardController::setSortOption(DashboardSortOption option) {
    if (option == m_sortOption)
        return;
    m_sortOption = option;
    Q_EMIT sortOptionChanged(option);
    setVisibleLimit(cardPageSize);
    scheduleRefresh();
    Q_EMIT stateChanged();
}

void DashboardController::setDashboardEditing(bool editing) {
    if (editing == m_isEditing)
        return;
    m_isEditing = editing;
    Q_EMIT editingChanged(editing);
    // An opened item and a multiple selection exclude each other: entering the mode closes the
    // item, leaving it empties the selection.
    if (editing)
        setSelectedItem(nullptr);
    else
        setSelectedIds({});
    Q_EMIT stateChanged();
}

void DashboardController::setSelectedItem(const ItemPtr &item) {
    const bool same =
        item == m_selectedItem || (item && m_selectedItem && item->id() == m_selectedItem->id());
    // Only the very same object is skipped. Another object with the same id replaces the held one
    // and is announced.
    if (same && item == m_selectedItem)
        return;
    m_selectedItem = item;
    Q_EMIT selectedItemChanged();
    Q_EMIT stateChanged();
}

void DashboardController::setSelectedIds(QSet<QUuid> ids) {
    if (ids == m_selectedIds)
        return;
    m_selectedIds = std::move(ids);
    Q_EMIT selectionChanged();
    Q_EMIT stateChanged();
}

void DashboardController::setVisibleLimit(int limit) {
    if (limit == m_visibleLimit)
        return;
    m_visibleLimit = limit;
    Q_EMIT visibleItemLimitChanged(limit);
    Q_EMIT stateChanged();
}

void DashboardController::loadMore() {
    // Schedules no refresh, as the query takes no limit and the listing stays the same.
    setVisibleLimit(m_visibleLimit + cardPageSize);
}

// Callers read the blocked state before they change anything and pass it in. The signal goes out
// only if the outcome differs: closing one dialog while the setup is still shown changes nothing.
void DashboardController::noteBlockedChange(bool wasBlocked) {
    const bool blocked = isDashboardInteractionBlocked();
    if (blocked != wasBlocked)
        Q_EMIT interactionBlockedChanged(blocked);
}

void DashboardController::setShowingCollectionModal(bool showing) {
    if (showing == m_isShowingCollectionModal)
        return;
    const bool wasBlocked = isDashboardInteractionBlocked();
    m_isShowingCollectionModal = showing;
    Q_EMIT modalChanged();
    noteBlockedChange(wasBlocked);
    Q_EMIT stateChanged();
}

void DashboardController::setEditingCollection(const CategoryDefinitionPtr &collection) {
    if (collection == m_editingCollection)
        return;
    const bool wasBlocked = isDashboardInteractionBlocked();
    m_editingCollection = collection;
    Q_EMIT modalChanged();
    noteBlockedChange(wasBlocked);
    Q_EMIT stateChanged();
}

void DashboardController::setCollectionAssignmentItems(const QList<ItemPtr> &items) {
    if (items == m_assignmentItems)
        return;
    const bool wasBlocked = isDashboardInteractionBlocked();
    m_assignmentItems = items;
    Q_EMIT modalChanged();
    noteBlockedChange(wasBlocked);
    Q_EMIT stateChanged();
}

void DashboardController::dismissCollectionModal() {
    // The flag comes first: if it is set, only it is cleared, and an edited collection or
    // assignment items stay until another call.
    if (m_isShowingCollectionModal) {
        setShowingCollectionModal(false);
        return;
    }
    setEditingCollection(nullptr);
    setCollectionAssignmentItems({});
}

// ---- Handlers ------------------------------------------------------------------------------------

void DashboardController::handleExitCommand() {
    // While the setup is shown the command has no effect, even on an opened item.
    if (isSetupShown())
        return;
    // Closes one layer per command. With a dialog open over an opened item, the first command
    // closes the dialog and the second the item.
    if (m_editingCollection)
        setEditingCollection(nullptr);
    else if (m_isShowingCollectionModal)
        setShowingCollectionModal(false);
    else if (!m_assignmentItems.isEmpty())
        setCollectionAssignmentItems({});
    else
        setSelectedItem(nullptr);
}

void DashboardController::showSettingsTab() {
    setSelectedCategory(DashboardSelectionKey::settings());
    // Needed when settings are already selected, because setSelectedCategory() then returns before
    // it clears the item.
    setSelectedItem(nullptr);
}

void DashboardController::backToApp() {
    // The key that handleCategoryChange() recorded on entering settings.
    setSelectedCategory(m_previousAppCategory);
}

void DashboardController::handleAppear() {
    if (isInSettings())
        setSelectedItem(nullptr);
}

void DashboardController::handleDisappear() {
    if (m_feedbackDismissal) {
        m_feedbackDismissal->cancel();
        m_feedbackDismissal.reset();
    }
    // Cancelling the timer alone would leave the message up for good. With the id cleared it
    // counts as gone, and the same text shown later is new and not a repeat.
    if (m_feedback.id) {
        m_feedback.id.reset();
        Q_EMIT feedbackChanged();
        Q_EMIT stateChanged();
    }
}

bool DashboardController::handleDashboardDrop() {
    if (isDashboardInteractionBlocked())
        return false;
    const ItemPtr dragged = m_dragDrop.draggedItem();
    if (!dragged)
        return false;
    m_dragDrop.setLandingItemId(dragged->id());
    m_dragDrop.setDraggedItem(nullptr);
    // A later drop does not cancel this reset: each drop's landing mark ends on its own schedule.
    QPointer<DragDropManager> manager(&m_dragDrop);
    // Dropping the handle leaves the call scheduled.
    m_clock.callAfter(dropPlaceholderDelay, [manager] {
        // The manager is not owned here and may be gone by the time the delay is over.
        if (!manager)
            return;
        manager->setRenderingPlaceholderId(std::nullopt);
        manager->setLandingItemId(std::nullopt);
    });
    return false;
}

void DashboardController::storeChanged() {
    // Makes the next refresh reload the collections as well; a change of search text or sort order
    // leaves the flag alone and saves that fetch.
    m_categoriesStale = true;
    scheduleRefresh();
}

void DashboardController::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // Every change of one event-loop turn (typing, a save, a key change) is answered by one query.
    QTimer::singleShot(0, this, [this] {
        // A direct refreshNow() in the meantime clears the flag, and this call then has nothing
        // left to do.
        if (m_refreshScheduled)
            refreshNow();
    });
}

void DashboardController::refreshNow() {
    // Cleared first, so that a change made by a listener during the signals below schedules a
    // refresh of its own.
    m_refreshScheduled = false;
    if (m_categoriesStale)
        refreshCategories();
    auto listing = m_query.list(effectiveCategory(), m_searchText, m_sortOption);
    // After a failed query the previous listing and selection stay in place.
    if (!listing) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(listing.error(), "fetch");
        return;
    }
    // An equal listing ends the refresh here, without signals or pruning.
    if (*listing == m_listing)
        return;
    m_listing = std::move(*listing);
    Q_EMIT listingChanged();
    // Has to follow the swap, since it tests against m_listing. Listeners of listingChanged can
    // therefore still see selected ids that have left the list.
    pruneSelection();
    Q_EMIT stateChanged();
}

void DashboardController::refreshCategories() {
    // Cleared before the fetch, so a failed one is not repeated until the store changes again; the
    // former collections stay in use meanwhile.
    m_categoriesStale = false;
    const auto collections =
        m_context.fetch(FetchDescriptor<CategoryDefinition>(Predicate(), {{CategoryDefinition::Name, true}}));
    if (!collections) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(collections.error(), "fetch");
        return;
    }
    m_categories = *collections;
    Q_EMIT categoriesChanged();
}

void DashboardController::pruneSelection() {
    if (isInSettings())
        return;
    if (!m_selectedIds.isEmpty()) {
        // Gathered in a second set, as the loop must not change the one it walks over.
        QSet<QUuid> kept;
        for (const QUuid &id : std::as_const(m_selectedIds)) {
            if (m_listing.indexOf(id) >= 0)
                kept.insert(id);
        }
        // If nothing was dropped the sets are equal and setSelectedIds() sends no signal.
        setSelectedIds(std::move(kept));
    }
    if (m_selectedItem && m_listing.indexOf(m_selectedItem->id()) < 0)
        setSelectedItem(nullptr);
}

// ---- Feedback ------------------------------------------------------------------------------------

void DashboardController::showFeedback(const QString &message, bool isError, double duration) {
    // Worked out before the fields are overwritten. The same text and kind count as a repeat only
    // while the earlier message is still up, because dismissal clears the id.
    const bool repeated = m_feedback.id && m_feedback.message == message && m_feedback.isError == isError;
    m_feedback.isRepeated = repeated;
    m_feedback.message = message;
    m_feedback.isError = isError;
    // Errors stay for errorDuration, whatever the caller passed.
    m_feedback.duration = isError ? errorDuration : duration;
    // A repeat gets a new id too, so a timer started for the earlier showing no longer matches.
    m_feedback.id = QUuid::createUuid();
    if (m_announce)
        m_announce(message);
    // Reads the id and the duration, so both must be set by now. A repeat thus gets its full time
    // again.
    startFeedbackDismissal();
    Q_EMIT feedbackChanged();
    Q_EMIT stateChanged();
}

void DashboardController::startFeedbackDismissal() {
    // Cancelled explicitly, because dropping the handle would leave the old call scheduled.
    if (m_feedbackDismissal)
        m_feedbackDismissal->cancel();
    m_feedbackDismissal.reset();
    if (!m_feedback.id)
        return;
    const QUuid shown = *m_feedback.id;
    QPointer<DashboardController> self(this);
    m_feedbackDismissal = m_clock.callAfter(seconds(m_feedback.duration), [self, shown] {
        // Only the message this timer was started for is hidden, never a newer one.
        if (!self || self->m_feedback.id != shown)
            return;
        // Only the id is cleared. The text stays in m_feedback but means nothing without an id.
        self->m_feedback.id.reset();
        Q_EMIT self->feedbackChanged();
        Q_EMIT self->stateChanged();
    });
}

void DashboardController::cardCopyCompleted() {
    showFeedback(DashboardMessages::copied, false, copiedDuration);
}

void DashboardController::cardCopyFailed() {
    showFeedback(DashboardMessages::cardCopyFailed, true, messageDuration);
}

void DashboardController::cardOpenLinkFailed() {
    showFeedback(DashboardMessages::openLinkFailed, true, messageDuration);
}

void DashboardController::detailsCopyCompleted() {
    showFeedback(DashboardMessages::copied, false, copiedDuration);
}

void DashboardController::detailsCopyFailed() {
    showFeedback(DashboardMessages::detailsCopyFailed, true, messageDuration);
}

// ---- Hovered-card copy ---------------------------------------------------------------------------

DashboardController::CopyActionProvider DashboardController::hoveredCardCopyActionProvider() const {
    // The conditions are tested when the provider is made, not when it is called. An empty
    // provider means that copying is not on offer now, whereas a provider without a source returns
    // an empty action.
    if (!DashboardHoverCopy::providesAction(isInSettings(), m_selectedItem != nullptr,
                                            isDashboardInteractionBlocked()))
        return {};
    // The closure holds its own copy and not the controller, so it goes on using this source even
    // if the member is replaced later.
    const CopyActionProvider source = m_hoveredCopySource;
    return [source]() -> CopyAction { return source ? source() : CopyAction(); };
}

DashboardController::CopyAction DashboardController::hoveredCardCopyAction() const {
    // Asks for a new provider on each call, so the conditions are checked against the present
    // state.
    const CopyActionProvider provider = hoveredCardCopyActionProvider();
    return provider ? provider() : CopyAction();
}
