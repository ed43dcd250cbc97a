/*
 * Turns a store's items and collections into payloads by record key, and writes remote entries
 * back into a store. A snapshot comes from one whole read on the caller's context, from a read on
 * another thread through its own session, or from slices whose texts are judged between two calls;
 * starting one of these routes cancels the other two. The kept result is m_cached, and saves of
 * the followed context are noted by id so that refreshChanged can patch it. applyRemote works on
 * the context directly, and its save is noted like any other when that context is the followed
 * one.
 */
#include "sync/CloudSyncStoreBridge.h"

#include "model/PersistenceLog.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "sync/CloudSyncPassMerge.h"
#include "sync/CloudSyncRecordKey.h"

#include <QSet>

namespace {

// A record that names no type makes a text item.
QString textType() {
    return StorageContentTypes::rawValue(StorageContentType::text);
}

// The UUID of a key written as "<prefix><upper-case UUID text>", exactly as this computer writes
// it; a key with lower-case digits names nothing here.
std::optional<QUuid> idOfKey(const QString &key, const QString &prefix) {
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QStringView text = QStringView(key).mid(prefix.size());
    const auto id = CloudSyncRecordKey::parseUuidText(text);
    // Writing the parsed id out again and comparing turns away every spelling but the one used for
    // keys, so two different keys can't lead to the same local item.
    if (!id || CloudSyncRecordKey::uuidText(*id) != text)
        return std::nullopt;
    return id;
}

// A linear search: with duplicate ids the earliest in the list wins, and null means that no
// collection has the id.
CategoryDefinitionPtr firstWithId(const QList<CategoryDefinitionPtr> &collections, const QUuid &id) {
    for (const CategoryDefinitionPtr &collection : collections) {
        if (collection->id() == id)
            return collection;
    }
    return nullptr;
}

// Everything the snapshot and the apply read of an item, without its binary values.
FetchDescriptor<Item> lightItems() {
    FetchDescriptor<Item> request;
    // DeletedAt is read because deleted items are filtered out in itemPayload, not by the query. A
    // property that the payload or applyRemote comes to need has to be added here too.
    request.propertiesToFetch = QVector<int>{
        Item::Id,       Item::ContentType, Item::TextContent,   Item::SourceApp, Item::Timestamp,
        Item::FileSize, Item::Note,        Item::ExtractedText, Item::IsPinned,  Item::DeletedAt};
    return request;
}

} // namespace

// An empty function tests false, so the default argument leads to the system clock, in UTC.
CloudSyncStoreBridge::CloudSyncStoreBridge(Clock now)
    : m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

bool CloudSyncStoreBridge::isSynchronisable(const CloudSyncPayload &payload) {
    return m_verdicts.isSynchronisable(payload);
}

namespace {
// Beyond this many items saved since the last snapshot, reading them all again is as quick.
constexpr qsizetype refreshLimit = 2000;
} // namespace

CloudSyncStoreBridge::~CloudSyncStoreBridge() {
    // The connected lambda captures this object, and the context may outlive it: without the
    // disconnect a later save would call into a destroyed bridge.
    QObject::disconnect(m_followConnection);
}

void CloudSyncStoreBridge::follow(ModelContext &context) {
    // m_followed is a QPointer and becomes null when its context is destroyed, so a new context at
    // the same address isn't mistaken for the one followed before.
    if (m_followed == &context)
        return;
    QObject::disconnect(m_followConnection);
    m_followed = &context;
    m_followConnection = QObject::connect(&context, &ModelContext::didSave,
                                          [this](const ModelChanges &changes) { noteSaved(changes); });
}

// m_synchronisedCollections stays as it is: each way of filling the cache again replaces that set
// first, through addCollections or takeFirstSnapshot.
void CloudSyncStoreBridge::forgetCache() {
    m_cached.reset();
    m_changedItems.clear();
    m_changedCollections.clear();
}

void CloudSyncStoreBridge::noteSaved(const ModelChanges &changes) {
    // A save without changes leaves the last snapshot current, so it isn't counted.
    if (!changes.isEmpty())
        ++m_savesSeen;
    // The slices are marked, not reset, here: with m_preparation gone, the next readSnapshotSlice
    // would start over from the first row instead of answering that preparing is over.
    if (m_preparation && !changes.isEmpty())
        m_preparation->saved = true;
    // Without a cache or a read on another thread there is nothing to patch later. Slices need no
    // ids either, as the mark above is enough to give them up.
    if (!m_cached && !m_readingElsewhere)
        return;
    for (const QVector<ModelChanges::Entry> *list : {&changes.inserted, &changes.updated, &changes.deleted}) {
        for (const ModelChanges::Entry &entry : *list) {
            // An entry without an id couldn't be fetched again, so the cache goes. The limit
            // counts both sets together: with 1990 items and 10 collections noted, the next entry
            // drops everything, even if its id is among them.
            if (entry.id.isNull() || m_changedItems.size() + m_changedCollections.size() >= refreshLimit) {
                // With this cleared, takeFirstSnapshot refuses the result of the other thread,
                // which would lack the saves dropped here.
                m_readingElsewhere = false;
                return forgetCache();
            }
            if (entry.entity == Item::entityIndex())
                m_changedItems.insert(entry.id);
            else if (entry.entity == CategoryDefinition::entityIndex())
                m_changedCollections.insert(entry.id);
            else
                return forgetCache();
        }
    }
}

// Answers nothing for an item that stays out of the snapshot: deleted, not textual or not
// synchronisable. It is static and takes the verdicts as an argument so that the read on another
// thread can use its own copy.
std::optional<CloudSyncPayload> CloudSyncStoreBridge::itemPayload(const Item &item,
                                                                  const QSet<QUuid> &synchronisedCollections,
                                                                  CloudSyncTextVerdicts &verdicts) {
    if (item.deletedAt() || !item.isTextual())
        return std::nullopt;
    CloudSyncPayload payload = CloudSyncPayload::fromItem(item);
    // Ids of collections that stay on this computer are taken out before the check below, which so
    // judges the payload as it would be sent. An item in a synchronised collection A and a local
    // collection B names A alone.
    payload.categoryIDs->removeIf([&](const QUuid &id) { return !synchronisedCollections.contains(id); });
    if (!verdicts.isSynchronisable(payload))
        return std::nullopt;
    return payload;
}

StoreResult<CloudSyncJournal::Snapshot> CloudSyncStoreBridge::localSnapshot(ModelContext &context) {
    // Unsaved changes take part in a snapshot but not in what the context's saves tell.
    if (context.hasChanges())
        return fullSnapshot(context);
    follow(context);
    // The first call for a context reads everything and keeps the result; a failed read keeps
    // nothing, so the next call tries the whole read again.
    if (!m_cached) {
        auto snapshot = fullSnapshot(context);
        if (snapshot)
            m_cached = *snapshot;
        return snapshot;
    }
    if (const auto error = refreshChanged(context))
        return *error;
    // refreshChanged can succeed and still drop the cache, when a collection joined or left
    // synchronisation. The second call then finds no cache and takes the whole read above.
    if (!m_cached)
        return localSnapshot(context);
    return *m_cached;
}

void CloudSyncStoreBridge::shareTexts(const CloudSyncJournal &journal) {
    if (!m_cached)
        return;
    if (auto shared = CloudSyncPassMerge::withJournalTexts(*m_cached, journal))
        m_cached = std::move(*shared);
}

bool CloudSyncStoreBridge::takeSharedSnapshot(const CloudSyncJournal::Snapshot &was,
                                              CloudSyncJournal::Snapshot shared) {
    // If the cache has moved on since `was`, taking the result would put older payloads over newer
    // ones.
    if (!m_cached || !m_cached->isSharedWith(was))
        return false;
    m_cached = std::move(shared);
    return true;
}

// The count isn't reset when another context is followed, so its size means nothing by itself:
// compare two answers for equality.
std::optional<quint64> CloudSyncStoreBridge::followedSaveCount(const ModelContext &context) const {
    if (m_followed != &context)
        return std::nullopt;
    return m_savesSeen;
}

// Brings m_cached up to date with the noted ids and needs a cache to be there. Collections come
// first, because item payloads are filtered by m_synchronisedCollections, which must be known to
// still hold. No error doesn't mean that the cache survived: callers check m_cached afterwards.
std::optional<StoreError> CloudSyncStoreBridge::refreshChanged(ModelContext &context) {
    if (!m_changedCollections.isEmpty()) {
        QVariantList ids;
        for (const QUuid &id : std::as_const(m_changedCollections))
            ids.append(QVariant::fromValue(id));
        const auto collections = context.fetch(
            FetchDescriptor<CategoryDefinition>(Predicate::inList(CategoryDefinition::Id, ids)));
        if (!collections) {
            forgetCache();
            KESTROVA_LOG_PERSISTENCE_FAILURE(collections.error(), "fetch");
            return collections.error();
        }
        QSet<QUuid> nowSynchronised;
        QHash<QUuid, CloudSyncPayload> payloads;
        for (const CategoryDefinitionPtr &collection : *collections) {
            CloudSyncPayload payload = CloudSyncPayload::fromCollection(*collection);
            if (isSynchronisable(payload) && !payloads.contains(payload.id)) {
                nowSynchronised.insert(payload.id);
                payloads.insert(payload.id, std::move(payload));
            }
        }
        // The changed ids are walked, not the fetched collections, so that a deleted one is met as
        // well: it is missing from nowSynchronised, and if it was synchronised before, the two
        // sets differ.
        for (const QUuid &id : std::as_const(m_changedCollections)) {
            // A collection that joins or leaves synchronisation changes its members' payloads.
            if (nowSynchronised.contains(id) != m_synchronisedCollections.contains(id)) {
                forgetCache();
                return std::nullopt;
            }
            // An id in neither set is a collection that was local and still is: the snapshot holds
            // nothing of it to replace.
            if (nowSynchronised.contains(id))
                m_cached->insert(CloudSyncRecordKey::collectionKey(id), payloads.value(id));
        }
        m_changedCollections.clear();
    }
    if (m_changedItems.isEmpty())
        return std::nullopt;
    QVariantList ids;
    ids.reserve(m_changedItems.size());
    // Every changed item leaves the cache first, and those that still qualify come back below.
    // Items that were deleted or became sensitive need no case of their own: they just aren't
    // inserted again.
    for (const QUuid &id : std::as_const(m_changedItems)) {
        ids.append(QVariant::fromValue(id));
        m_cached->remove(CloudSyncRecordKey::itemKey(id));
    }
    FetchDescriptor<Item> request = lightItems();
    request.predicate = Predicate::inList(Item::Id, ids);
    const auto items = context.fetch(request);
    if (!items) {
        // The changed items are already out of the cache at this point, so keeping it would make
        // them look deleted.
        forgetCache();
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return items.error();
    }
    m_changedItems.clear();
    for (const ItemPtr &item : *items) {
        if (auto payload = itemPayload(*item, m_synchronisedCollections, m_verdicts))
            m_cached->insert(payload->recordKey(), std::move(*payload));
    }
    return std::nullopt;
}

// Fills the set of synchronised ids that itemPayload needs, so it has to run before any item is
// turned into a payload. When the fetch fails, both the set and the snapshot are left untouched.
std::optional<StoreError> CloudSyncStoreBridge::addCollections(ModelContext &context,
                                                               CloudSyncJournal::Snapshot &snapshot,
                                                               QSet<QUuid> &synchronised,
                                                               CloudSyncTextVerdicts &verdicts) {
    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(collections.error(), "fetch");
        return collections.error();
    }
    synchronised.clear();
    for (const CategoryDefinitionPtr &collection : *collections) {
        CloudSyncPayload payload = CloudSyncPayload::fromCollection(*collection);
        if (!verdicts.isSynchronisable(payload))
            continue;
        synchronised.insert(payload.id);
        snapshot.insert(payload.recordKey(), std::move(payload));
    }
    return std::nullopt;
}

std::optional<std::function<CloudSyncStoreBridge::FirstSnapshot()>>
CloudSyncStoreBridge::firstSnapshotReader(ModelContext &context) {
    if (m_cached && m_followed == &context)
        return std::nullopt;
    StoreConnectionSource source = ModelContainer::connectionSourceFor(context);
    if (!source.canConnect())
        return std::nullopt;
    // Following starts before the work is handed out: a save that falls between the two is then
    // noted, whether or not the other connection sees it.
    follow(context);
    forgetCache();
    m_preparation.reset();
    // From here on saves are noted: whatever the other connection's snapshot misses of them is
    // read again when its result is taken.
    m_readingElsewhere = true;
    // The function holds copies of the source and the verdicts and no pointer to this object, so
    // it shares no member with the calls made here while it runs.
    return
        [source = std::move(source), verdicts = m_verdicts] { return readFirstSnapshot(source, verdicts); };
}

// Runs away from the context's thread and touches no member. After a failure the snapshot in the
// result may be partly filled; takeFirstSnapshot looks at the error before anything else.
CloudSyncStoreBridge::FirstSnapshot
CloudSyncStoreBridge::readFirstSnapshot(const StoreConnectionSource &source, CloudSyncTextVerdicts verdicts) {
    FirstSnapshot read;
    StoreError error;
    const std::unique_ptr<StoreSession> session =
        StoreSession::begin(source, StoreSession::Mode::Read, &error);
    if (!session) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(error, "fetch");
        read.error = error;
        return read;
    }
    ModelContext &context = session->context();
    verdicts.startPass();
    if (auto failed = addCollections(context, read.snapshot, read.synchronisedCollections, verdicts)) {
        read.error = failed;
        return read;
    }
    // A slice of items at a time, so that only one slice's objects are held besides the payloads.
    FetchRequest keys;
    keys.entity = Item::entityIndex();
    keys.includePendingChanges = false;
    keys.fetchLimit = 4000;
    for (;;) {
        // No columns are asked for, as this query serves to find the next keys; the objects are
        // then fetched by those keys.
        const auto rows = context.fetchValues(keys, {});
        if (!rows) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(rows.error(), "fetch");
            read.error = rows.error();
            return read;
        }
        if (rows->keys.isEmpty())
            break;
        const auto items = context.fetch<Item>(rows->keys, lightItems().propertiesToFetch);
        if (!items) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
            read.error = items.error();
            return read;
        }
        // The slice's unknown texts are judged together first, so that itemPayload finds their
        // verdicts remembered instead of scanning text by text.
        const QList<QString> texts = verdicts.unjudged(*items);
        verdicts.remember(texts, CloudSyncTextVerdicts::judge(texts));
        read.snapshot.reserve(read.snapshot.size() + items->size());
        for (const ItemPtr &item : *items) {
            if (auto payload = itemPayload(*item, read.synchronisedCollections, verdicts))
                read.snapshot.insert(payload->recordKey(), std::move(*payload));
        }
        // A short slice is the last one: 9000 items take slices of 4000, 4000 and 1000. With
        // exactly 8000, the third query finds no keys and the check above ends the loop.
        if (rows->size() < keys.fetchLimit)
            break;
        keys.keysAbove = rows->keys.last();
    }
    read.verdicts = std::move(verdicts);
    return read;
}

bool CloudSyncStoreBridge::takeFirstSnapshot(ModelContext &context, FirstSnapshot &read) {
    // The flag is down when too much was saved meanwhile, or when a full or sliced read was
    // started instead; the result is then out of date or no longer wanted.
    if (!m_readingElsewhere || m_followed != &context || m_cached)
        return false;
    m_readingElsewhere = false;
    if (read.error) {
        forgetCache();
        return false;
    }
    ++m_fullSnapshots;
    // All three parts belong to the same read and are taken together: refreshChanged compares
    // against m_synchronisedCollections and patches m_cached.
    m_verdicts = std::move(read.verdicts);
    m_synchronisedCollections = std::move(read.synchronisedCollections);
    m_cached = std::move(read.snapshot);
    // What was saved while the other connection read is read again here, as after any save.
    return !refreshChanged(context) && m_cached;
}

// First half of a slice; finishSnapshotSlice must follow before the next call, since it turns the
// held items into payloads. `complete` says that slicing is over, not that a snapshot was made.
// sliceSize must be positive, as the end is recognised by a slice with fewer rows.
StoreResult<CloudSyncStoreBridge::SnapshotSlice>
CloudSyncStoreBridge::readSnapshotSlice(ModelContext &context, int sliceSize) {
    if (m_cached && m_followed == &context)
        return SnapshotSlice{true, {}};
    follow(context);
    if (!m_preparation) {
        forgetCache();
        m_readingElsewhere = false;
        m_verdicts.startPass();
        m_preparation = Preparation();
        // Collections are read once, before the first slice, because the items of every slice are
        // filtered by them.
        if (auto error =
                addCollections(context, m_preparation->snapshot, m_synchronisedCollections, m_verdicts)) {
            m_preparation.reset();
            return *error;
        }
    }
    // A save may change items already read: the slices are then given up.
    if (m_preparation->saved) {
        m_preparation.reset();
        // No cache was made here, so the next localSnapshot reads the whole history.
        return SnapshotSlice{true, {}};
    }
    // The slice goes on from the last key read, so that no slice steps over the earlier rows again.
    FetchRequest keys;
    keys.entity = Item::entityIndex();
    // The slices show items as saved, like the cache they will become. Saving a pending change
    // later reaches noteSaved.
    keys.includePendingChanges = false;
    keys.keysAbove = m_preparation->lastKey;
    keys.fetchLimit = sliceSize;
    const auto rows = context.fetchValues(keys, {});
    if (!rows) {
        m_preparation.reset();
        KESTROVA_LOG_PERSISTENCE_FAILURE(rows.error(), "fetch");
        return rows.error();
    }
    const auto items = context.fetch<Item>(rows->keys, lightItems().propertiesToFetch);
    if (!items) {
        m_preparation.reset();
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return items.error();
    }
    // An empty slice keeps the earlier key, as there is no last row to go on from.
    if (!rows->keys.isEmpty())
        m_preparation->lastKey = rows->keys.last();
    // With slices of 500, 1200 items end at the third slice with 200 rows. 1000 items need a
    // third, empty slice, whose finishing call then completes the snapshot.
    m_preparation->last = rows->size() < sliceSize;
    m_preparation->items = *items;
    return SnapshotSlice{false, m_verdicts.unjudged(*items)};
}

QList<bool> CloudSyncStoreBridge::judgeTexts(const QList<QString> &texts) {
    return CloudSyncTextVerdicts::judge(texts);
}

// The two lists run in parallel, one verdict for each text in the same order. Verdicts are
// remembered even if the slices have been given up, so the judging isn't wasted.
bool CloudSyncStoreBridge::finishSnapshotSlice(const QList<QString> &texts, const QList<bool> &sensitive) {
    m_verdicts.remember(texts, sensitive);
    if (!m_preparation)
        return true;
    // The context may have saved while the texts were being judged, after the items were read.
    if (m_preparation->saved) {
        m_preparation.reset();
        return true;
    }
    // Taking the items out of the preparation lets go of them when this call ends, so that they
    // don't pile up from slice to slice.
    const QList<ItemPtr> items = std::exchange(m_preparation->items, {});
    for (const ItemPtr &item : items) {
        if (auto payload = itemPayload(*item, m_synchronisedCollections, m_verdicts))
            m_preparation->snapshot.insert(payload->recordKey(), std::move(*payload));
    }
    if (!m_preparation->last)
        return false;
    ++m_fullSnapshots;
    // No refresh is needed here, unlike after a read on another thread: any save since the first
    // slice would have set `saved` and ended the preparation above.
    m_cached = std::move(m_preparation->snapshot);
    m_preparation.reset();
    return true;
}

// Reads everything on the given context, pending changes included. The result isn't cached here:
// localSnapshot does that, and just when the context had nothing unsaved.
StoreResult<CloudSyncJournal::Snapshot> CloudSyncStoreBridge::fullSnapshot(ModelContext &context) {
    m_verdicts.startPass();
    ++m_fullSnapshots;
    m_preparation.reset();
    // A read still running on another thread goes on, but takeFirstSnapshot will refuse its
    // result.
    m_readingElsewhere = false;
    m_changedItems.clear();
    m_changedCollections.clear();
    CloudSyncJournal::Snapshot snapshot;
    if (auto error = addCollections(context, snapshot, m_synchronisedCollections, m_verdicts))
        return *error;

    const auto items = context.fetch(lightItems());
    if (!items) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return items.error();
    }
    judgeUnknownTexts(*items);
    snapshot.reserve(snapshot.size() + items->size());
    for (const ItemPtr &item : *items) {
        if (auto payload = itemPayload(*item, m_synchronisedCollections, m_verdicts))
            snapshot.insert(payload->recordKey(), std::move(*payload));
    }
    return snapshot;
}

void CloudSyncStoreBridge::judgeUnknownTexts(const QList<ItemPtr> &items) {
    // Scanning texts for secrets is most of a first snapshot's work: a few are judged as they are
    // met, more at once on all cores.
    const QList<QString> texts = m_verdicts.unjudged(items);
    // 63 unknown texts are left for itemPayload to judge one at a time; 64 or more go to
    // judgeTexts in one call.
    if (texts.size() < 64)
        return;
    m_verdicts.remember(texts, judgeTexts(texts));
}

// Both fetches come before the first change, so a failure there needs no rollback. All entries
// share the one save at the end and so succeed or fail together.
std::optional<StoreError> CloudSyncStoreBridge::applyRemote(const QList<CloudSyncEntry> &entries,
                                                            ModelContext &context) {
    const auto fetchedItems = context.fetch(lightItems());
    if (!fetchedItems) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(fetchedItems.error(), "fetch");
        return fetchedItems.error();
    }
    const auto fetchedCollections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!fetchedCollections) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(fetchedCollections.error(), "fetch");
        return fetchedCollections.error();
    }
    // A copy that applyCollection adds to and removes from, so that the item pass sees new
    // collections and no removed ones without another fetch.
    QList<CategoryDefinitionPtr> collections = *fetchedCollections;

    for (const CloudSyncEntry &entry : entries) {
        if (entry.key.startsWith(CloudSyncRecordKey::collectionPrefix()))
            applyCollection(entry, collections, context);
    }

    // The first item of each id, in fetch order.
    QHash<QUuid, ItemPtr> itemsById;
    itemsById.reserve(fetchedItems->size());
    for (const ItemPtr &item : *fetchedItems) {
        // QHash::insert replaces an existing value, so without this check the last duplicate would
        // win.
        if (!itemsById.contains(item->id()))
            itemsById.insert(item->id(), item);
    }

    // Collections that stay on this computer, as the collections stand after their own entries.
    QSet<const CategoryDefinition *> localOnly;
    for (const CategoryDefinitionPtr &collection : std::as_const(collections)) {
        if (!isSynchronisable(CloudSyncPayload::fromCollection(*collection)))
            localOnly.insert(collection.get());
    }

    for (const CloudSyncEntry &entry : entries) {
        if (!entry.key.startsWith(CloudSyncRecordKey::itemPrefix()))
            continue;
        // An entry without a payload is a deletion. A key that idOfKey can't read, or an id
        // unknown here, changes nothing.
        if (!entry.payload) {
            const auto id = idOfKey(entry.key, CloudSyncRecordKey::itemPrefix());
            const ItemPtr item = id ? itemsById.value(*id) : nullptr;
            if (item && item->isTextual() && isSynchronisable(CloudSyncPayload::fromItem(*item)))
                context.remove(item);
            continue;
        }
        const CloudSyncPayload &payload = *entry.payload;
        if (const ItemPtr item = itemsById.value(payload.id)) {
            if (item->isTextual() && isSynchronisable(CloudSyncPayload::fromItem(*item)))
                updateItem(*item, payload, collections, localOnly);
            // Also reached when the local item was left alone: going on to the creation below
            // would add a second item with the same id.
            continue;
        }
        Item::Values values;
        values.id = payload.id;
        values.contentType = payload.contentType.value_or(textType());
        // Stands until updateItem, which replaces it if the payload brings a readable time.
        values.timestamp = m_now();
        const ItemPtr item = Item::create(values);
        // The new item isn't added to itemsById, so a second entry for the same id would create
        // another item. This relies on the caller passing at most one entry per key.
        context.insert(item);
        updateItem(*item, payload, collections, localOnly);
    }

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        context.rollback();
        return error;
    }
    return std::nullopt;
}

void CloudSyncStoreBridge::applyCollection(const CloudSyncEntry &entry,
                                           QList<CategoryDefinitionPtr> &collections, ModelContext &context) {
    if (!entry.payload) {
        for (const CategoryDefinitionPtr &collection : std::as_const(collections)) {
            if (CloudSyncRecordKey::collectionKey(collection->id()) != entry.key)
                continue;
            // The id is copied because `collection` refers into the list that removeIf is about to
            // shift. The loop can't go on after that either, hence the return straight after.
            const QUuid id = collection->id();
            context.remove(collection);
            collections.removeIf([&id](const CategoryDefinitionPtr &other) { return other->id() == id; });
            return;
        }
        return;
    }
    const CloudSyncPayload &payload = *entry.payload;
    CategoryDefinitionPtr collection = firstWithId(collections, payload.id);
    if (!collection) {
        collection = CategoryDefinition::create(payload.name.value_or(QString()),
                                                payload.colorHex.value_or(QStringLiteral("#0A84FF")), false);
        // The collection takes the remote id, by which items of the same call, and later entries,
        // find it.
        collection->setId(payload.id);
        context.insert(collection);
        collections.append(collection);
    }
    // A missing name or colour leaves the present value, or the one given at creation, while a
    // missing isDefault below counts as false.
    if (payload.name)
        collection->setName(*payload.name);
    if (payload.colorHex)
        collection->setColorHex(*payload.colorHex);
    collection->setDefault(payload.isDefault.value_or(false));
}

void CloudSyncStoreBridge::updateItem(Item &item, const CloudSyncPayload &payload,
                                      const QList<CategoryDefinitionPtr> &collections,
                                      const QSet<const CategoryDefinition *> &localOnlyCollections) {
    // Memberships in collections that never travel are this computer's own: no remote version
    // knows them, so an update keeps them.
    QSet<const CategoryDefinition *> kept;
    for (const CategoryDefinitionPtr &current : item.categories()) {
        if (localOnlyCollections.contains(current.get()))
            kept.insert(current.get());
    }
    // A missing list counts as an empty one: the item then stays in none but its kept local
    // collections.
    const QList<QUuid> ids = payload.categoryIDs.value_or(QList<QUuid>());

    item.setContentType(payload.contentType.value_or(textType()));
    item.setTextContent(payload.textContent);
    item.setSourceApp(payload.sourceApp);
    // The one field that keeps its local value when the payload has none that can be used. The
    // other setters take over an absent value or its default, so a payload without a note hands on
    // no note.
    if (payload.timestamp && payload.timestamp->isReadable())
        item.setTimestamp(payload.timestamp->toDateTime());
    item.setFileSize(payload.fileSize);
    item.setNote(payload.note);
    item.setExtractedText(payload.extractedText);
    item.setPinned(payload.isPinned.value_or(false));
    // A remote version stands for a living item, so one marked as deleted here comes back.
    item.setDeletedAt(std::nullopt);
    QList<CategoryDefinitionPtr> categories;
    // Walking the known collections drops ids that this store doesn't have. An item in A and the
    // local L, updated with B and an unknown X, ends up in B and L.
    for (const CategoryDefinitionPtr &collection : collections) {
        if (ids.contains(collection->id()) || kept.contains(collection.get()))
            categories.append(collection);
    }
    item.setCategories(categories);
    // Comes after the setters, so that the count is taken from the new values.
    item.refreshStoredDataByteCount();
}
