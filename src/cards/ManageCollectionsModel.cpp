/*
 * Holds the state behind a dialog that edits which collections a set of items belongs to. Clicks
 * go through toggle() into the draft, and changed() tells listeners to read the texts and box
 * states again. save() passes the draft's pending changes to the owner and, on a refusal, keeps
 * them and turns the footer hint into the error text. With no collections the same footer button
 * only closes.
 */
#include "cards/ManageCollectionsModel.h"

#include <QPointer>

#include <algorithm>

QString ManageCollectionsModel::saveErrorMessage() {
    return QStringLiteral("Couldn't save changes. Please try again.");
}

int ManageCollectionsModel::listHeight(qsizetype collectionCount) {
    if (collectionCount <= 0)
        return 0;
    // The last row has no spacing after it: three rows need 3 * 41 - 8 = 115. Five need 197,
    // exactly the cap, and six would need 238 and are cut to 197.
    const qsizetype height = collectionCount * (rowHeight + rowSpacing) - rowSpacing;
    return int(std::min<qsizetype>(height, maxListHeight));
}

ManageCollectionsModel::ManageCollectionsModel(const QList<ItemPtr> &items,
                                               const QList<CategoryDefinitionPtr> &collections,
                                               SaveHandler onSave, std::function<void()> onClose,
                                               Announcer announceError, QObject *parent)
    : QObject(parent)
    , m_items(items)
    , m_collections(collections)
    , m_draft(CollectionMembershipDraft::forItems(items))
    , m_onSave(std::move(onSave))
    , m_onClose(std::move(onClose))
    , m_announceError(std::move(announceError)) {}

void ManageCollectionsModel::toggle(const QUuid &collectionID) {
    // Copied first so that a toggle which leaves the pending changes as they were keeps the error
    // hint.
    const QHash<QUuid, bool> before = m_draft.changes;
    m_draft.toggle(collectionID);
    if (m_draft.changes != before)
        m_saveFailed = false;
    Q_EMIT changed();
}

void ManageCollectionsModel::adoptChanges(const QHash<QUuid, bool> &changes) {
    QSet<QUuid> listed;
    for (const CategoryDefinitionPtr &collection : std::as_const(m_collections))
        listed.insert(collection->id());
    // Passing the listed ids keeps a change for a collection that has since gone out of the next
    // save.
    m_draft.adopt(changes, listed);
    Q_EMIT changed();
}

QString ManageCollectionsModel::countLine() const {
    return QStringLiteral("%1 collections").arg(m_collections.size());
}

QString ManageCollectionsModel::subtitle() const {
    return m_items.size() == 1 ? QStringLiteral("Keep this item in your collections.")
                               : QStringLiteral("Keep these items in your collections.");
}

QString ManageCollectionsModel::selectionSummary() const {
    return QStringLiteral("%1 items selected").arg(m_items.size());
}

QString ManageCollectionsModel::footerTitle() const {
    return hasCollections() ? QStringLiteral("Save") : QStringLiteral("Close");
}

bool ManageCollectionsModel::isFooterEnabled() const {
    return !hasCollections() || !m_draft.changes.isEmpty();
}

QString ManageCollectionsModel::footerHint() const {
    if (!hasCollections())
        return QStringLiteral("Close collection selection.");
    return m_saveFailed ? saveErrorMessage()
                        : QStringLiteral("Apply collection changes to the selected items.");
}

void ManageCollectionsModel::save() {
    if (!hasCollections()) {
        if (m_onClose)
            m_onClose();
        return;
    }
    if (m_draft.changes.isEmpty())
        return;
    // The owner may remove the dialog, and this model with it, while it saves.
    QPointer<ManageCollectionsModel> self(this);
    // A missing handler counts as a refused save.
    const bool ok = m_onSave ? m_onSave(m_draft.changes) : false;
    if (!self)
        return;
    // Set before changed(), because listeners read footerHint() from it.
    m_saveFailed = !ok;
    Q_EMIT changed();
    if (ok) {
        Q_EMIT saved();
        return;
    }
    Q_EMIT focusSaveRequested();
    if (m_announceError)
        m_announceError(saveErrorMessage());
}
