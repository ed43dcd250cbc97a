#include "dashboard/DashboardItemQuery.h"

#include "dashboard/DashboardItemFilter.h"
#include "dashboard/FileSizeCache.h"
#include "model/CategoryDefinition.h"
#include "model/ItemSearchIndex.h"
#include "model/KestrovaSchema.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/ModelContext.h"
#include "sidebar/DashboardSelectionKey.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <numeric>

namespace {

// What a card shows first; texts load when read, image bytes only when drawn.
const QVector<int> &lightProperties() {
    static const QVector<int> properties{
        Item::Id,       Item::ContentType, Item::TextContent,         Item::SourceApp, Item::Timestamp,
        Item::FileSize, Item::Note,        Item::StoredDataByteCount, Item::IsPinned,  Item::DeletedAt};
    return properties;
}

// A text this long runs over enough of the store's pages that reading a column stored after it
// takes a noticeable part of a frame.
constexpr qint64 longRowTextBytes = 256 * 1024;

// Keys the search index found, asked of the store per statement while the table is not read.
constexpr qsizetype matchesPerStatement = 4096;
// While neither the table nor the search index is read, a newest-first search lists this many of
// the newest matches (three pages of cards) until the whole list comes.
constexpr qsizetype provisionalRows = 300;

// Whether a file item's text could be the path of a file the system can read: a longer path, or
// one with a longer name in it, is refused by the system (so the size orders measure the item by
// its stored bytes), and need not be kept.
bool couldNameAFile(const QVariant &value) {
    if (value.isNull())
        return false;
    const QByteArray path = QFile::encodeName(value.toString());
    if (path.isEmpty() || path.size() >= PATH_MAX)
        return false;
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

DashboardItemQuery::DashboardItemQuery(ModelContext &context, FileSizeCache &fileSizes,
                                       ItemSearchIndex &searchIndex)
    : m_context(context)
    , m_fileSizes(fileSizes)
    , m_searchIndex(searchIndex)
    , m_table(std::make_unique<DashboardRowTable>()) {
    // A rollback puts back unsaved values only: the table, made of saved rows, stays as it is.
    m_connections << QObject::connect(&context, &ModelContext::didSave, [this](const ModelChanges &changes) {
        noteSaved(changes);
    }) << QObject::connect(&context, &ModelContext::didRollback, [this] { m_fileSizes.clear(); });
}

DashboardItemQuery::~DashboardItemQuery() {
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

namespace {

const QVector<int> &searchedAttributes() {
    static const QVector<int> attributes{Item::TextContent, Item::SourceApp, Item::Note, Item::ExtractedText,
                                         Item::ContentType};
    return attributes;
}

} // namespace

StoreResult<std::optional<Predicate>> DashboardItemQuery::keyPredicate(const QString &keyText) {
    using KeyKind = DashboardSelectionKey::Kind;
    const DashboardSelectionKey key(keyText);
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    if (key.kind() == KeyKind::smartCategory) {
        const auto type = key.contentType();
        if (!type)
            return std::optional<Predicate>(live);
        // The case-insensitive test lets the type index serve; the exact one decides.
        const QString raw = StorageContentTypes::rawValue(*type);
        return std::optional<Predicate>(live && Predicate::lowercasedEqual(Item::ContentType, raw) &&
                                        Predicate::equal(Item::ContentType, raw));
    }
    if (key.kind() == KeyKind::pinned)
        return std::optional<Predicate>(live && Predicate::equal(Item::IsPinned, true));
    if (key.kind() == KeyKind::application)
        return std::optional<Predicate>(live && Predicate::equal(Item::SourceApp, key.name()));
    if (key.kind() == KeyKind::collection) {
        FetchRequest first;
        first.entity = CategoryDefinition::entityIndex();
        first.predicate = Predicate::equal(CategoryDefinition::Name, key.name());
        // The first collection of that name in name order: all share the name, so the first stored
        // (a fetch without a sort reads in storing order).
        first.fetchLimit = 1;
        auto found = m_context.fetchValues(first, {{CategoryDefinition::Id}});
        if (!found)
            return found.error();
        if (found->size() == 0)
            return std::optional<Predicate>(); // no such collection: nothing is listed
        // Members of any collection carrying that id.
        return std::optional<Predicate>(
            live && Predicate::hasRelated(m_context.schema(), KestrovaSchemaV1::categoriesRelationship,
                                          CategoryDefinition::Id, found->value(0, 0)));
    }
    return std::optional<Predicate>(live);
}

StoreResult<DashboardListing> DashboardItemQuery::listFromStore(const QString &filterKey,
                                                                const QString &searchText,
                                                                DashboardSortOption sort,
                                                                const QVector<qint64> *matches) {
    auto keyed = keyPredicate(filterKey);
    if (!keyed)
        return keyed.error();
    DashboardListing listing;
    if (!*keyed)
        return listing;
    FetchRequest request;
    request.entity = Item::entityIndex();
    request.predicate = **keyed;
    const QString query = DashboardItemFilter::searchQuery(searchText);
    if (!query.isEmpty() && !matches)
        request.predicate =
            request.predicate && Predicate::containsLowercasedText(searchedAttributes(), query);

    // Read along the time index, which holds every column read here: no row is visited.
    request.sortBy = {{Item::Timestamp, sort == DashboardSortOption::oldest}};
    using Kind = FetchedColumn::Kind;
    enum { Id, Pinned, Time, StoredBytes, ImageBytes, PreviewBytes };
    QVector<FetchedColumn> columns{{Item::Id}, {Item::IsPinned}, {Item::Timestamp, Kind::Stored}};
    const bool bySize = sort == DashboardSortOption::largest || sort == DashboardSortOption::smallest;
    if (bySize)
        columns << FetchedColumn{Item::StoredDataByteCount}
                << FetchedColumn{Item::ImageData, Kind::ByteLength}
                << FetchedColumn{Item::PreviewImageData, Kind::ByteLength};
    FetchedValues values;
    if (matches) {
        // The keys the search index found, asked for a slice at a time (a statement binds a
        // bounded number of values), then put in time order.
        values.columnCount = int(columns.size());
        const Predicate keyed = request.predicate;
        for (qsizetype start = 0; start < matches->size(); start += matchesPerStatement) {
            request.predicate = keyed && Predicate::keyIn(matches->mid(start, matchesPerStatement));
            auto rows = m_context.fetchValues(request, columns);
            if (!rows)
                return rows.error();
            values.keys += rows->keys;
            values.values += rows->values;
        }
        QVector<qsizetype> byTime(values.size());
        std::iota(byTime.begin(), byTime.end(), 0);
        const bool oldestFirst = sort == DashboardSortOption::oldest;
        std::sort(byTime.begin(), byTime.end(), [&](qsizetype a, qsizetype b) {
            const double timeA = values.value(a, Time).toDouble();
            const double timeB = values.value(b, Time).toDouble();
            if (timeA != timeB)
                return oldestFirst ? timeA < timeB : timeA > timeB;
            return values.keys[a] < values.keys[b];
        });
        FetchedValues ordered;
        ordered.columnCount = values.columnCount;
        ordered.keys.reserve(values.size());
        ordered.values.reserve(values.values.size());
        for (qsizetype row : std::as_const(byTime)) {
            ordered.keys.append(values.keys[row]);
            for (int column = 0; column < values.columnCount; ++column)
                ordered.values.append(values.value(row, column));
        }
        values = std::move(ordered);
    } else {
        auto rows = m_context.fetchValues(request, columns);
        if (!rows)
            return rows.error();
        values = std::move(*rows);
    }
    const QVector<qint64> &keys = values.keys;
    const qsizetype count = values.size();
    // Plain copies of what the orders compare, read once.
    QVector<char> pinned(count);
    for (qsizetype row = 0; row < count; ++row)
        pinned[row] = values.value(row, Pinned).toBool();
    QVector<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    if (!bySize) {
        // Equal times in storing order; pinned items first, each group keeping that order.
        for (qsizetype start = 0; start < count;) {
            qsizetype end = start + 1;
            const double time = values.value(start, Time).toDouble();
            while (end < count && values.value(end, Time).toDouble() == time)
                ++end;
            if (end - start > 1) {
                std::sort(order.begin() + start, order.begin() + end,
                          [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
            }
            start = end;
        }
        std::stable_partition(order.begin(), order.end(), [&](qsizetype row) { return pinned[row] != 0; });
    } else {
        auto measured = itemSizes(request, values, StoredBytes, ImageBytes, PreviewBytes);
        if (!measured)
            return measured.error();
        const QVector<qint64> &sizes = *measured;
        const bool largestFirst = sort == DashboardSortOption::largest;
        // Pinned first, then the size, equal sizes in storing order.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            if (pinned[a] != pinned[b])
                return pinned[a] > pinned[b];
            const qint64 sizeA = sizes[a];
            const qint64 sizeB = sizes[b];
            if (sizeA != sizeB)
                return largestFirst ? sizeA > sizeB : sizeA < sizeB;
            return keys[a] < keys[b];
        });
    }
    listing.keys.resize(count);
    listing.ids.resize(count);
    listing.pinned.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype row = order[i];
        listing.keys[i] = keys[row];
        listing.ids[i] = values.value(row, Id).toUuid();
        listing.pinned[i] = pinned[row] != 0;
    }
    return listing;
}

StoreResult<QVector<qint64>> DashboardItemQuery::itemSizes(const FetchRequest &request,
                                                           const FetchedValues &rows, int storedColumn,
                                                           int imageColumn, int previewColumn) {
    // The stored byte count holds the UTF-8 text, note and recognised text and every binary value;
    // without an image, the size is that count less the preview image. An item never counted (0)
    // is measured from its values.
    // Along the time index, which holds both tested columns: only the uncounted rows are read.
    FetchRequest uncounted = request;
    uncounted.predicate = request.predicate && Predicate::equal(Item::StoredDataByteCount, qint64(0)) &&
                          Predicate::isNull(Item::ImageData);
    using Kind = FetchedColumn::Kind;
    auto measured = m_context.fetchValues(uncounted, {{Item::TextContent, Kind::ByteLength},
                                                      {Item::Note, Kind::ByteLength},
                                                      {Item::ExtractedText, Kind::ByteLength},
                                                      {Item::SocialPreviewImageData, Kind::ByteLength}});
    if (!measured)
        return measured.error();
    QHash<qint64, qint64> measuredSize;
    for (qsizetype row = 0; row < measured->size(); ++row) {
        qint64 sum = 0;
        for (int column = 0; column < measured->columnCount; ++column)
            sum += measured->value(row, column).toLongLong();
        measuredSize.insert(measured->keys[row], sum);
    }
    // The paths of the file items, read apart so that no other text is read.
    FetchRequest files = request;
    files.sortBy.clear();
    files.predicate = request.predicate &&
                      Predicate::lowercasedEqual(Item::ContentType,
                                                 StorageContentTypes::rawValue(StorageContentType::file)) &&
                      Predicate::isNotNull(Item::TextContent);
    auto paths = m_context.fetchValues(files, {{Item::TextContent}});
    if (!paths)
        return paths.error();
    QHash<qint64, qint64> fileSize;
    for (qsizetype row = 0; row < paths->size(); ++row) {
        if (const auto size = m_fileSizes.size(paths->value(row, 0).toString()))
            fileSize.insert(paths->keys[row], *size);
    }

    QVector<qint64> sizes(rows.size());
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const qint64 key = rows.keys[row];
        if (const auto file = fileSize.constFind(key); file != fileSize.constEnd())
            sizes[row] = *file;
        else if (const QVariant &image = rows.value(row, imageColumn); !image.isNull())
            sizes[row] = image.toLongLong();
        else if (const auto counted = measuredSize.constFind(key); counted != measuredSize.constEnd())
            sizes[row] = *counted;
        else
            sizes[row] =
                rows.value(row, storedColumn).toLongLong() - rows.value(row, previewColumn).toLongLong();
    }
    return sizes;
}

StoreResult<QList<ItemPtr>> DashboardItemQuery::items(const QVector<qint64> &keys) {
    return m_context.fetch<Item>(keys, lightProperties());
}

StoreResult<QHash<QUuid, ItemPtr>> DashboardItemQuery::previousTextItems(const QList<ItemPtr> &visible) {
    QHash<QUuid, ItemPtr> map;
    // Served by the type index (type, deletion date, time), newest first.
    const Predicate candidates =
        Predicate::lowercasedEqual(Item::ContentType,
                                   StorageContentTypes::rawValue(StorageContentType::text)) &&
        Predicate::isNull(Item::DeletedAt);
    auto newest = [&](const Predicate &predicate, int limit) {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = limit;
        descriptor.includePendingChanges = false;
        descriptor.propertiesToFetch = lightProperties();
        return m_context.fetch(descriptor);
    };
    std::optional<QList<ItemPtr>> newestTwo;
    for (const ItemPtr &item : visible) {
        if (!DashboardItemFilter::takesPreviousTextItem(*item))
            continue;
        // The newest candidate strictly older than the item; among equal times the last stored.
        auto older = newest(candidates && Predicate::less(Item::Timestamp, item->timestamp()), 1);
        if (!older)
            return older.error();
        if (!older->isEmpty()) {
            map.insert(item->id(), older->first());
            continue;
        }
        // None older: the newest candidate, or the one before it when that is the item itself.
        if (!newestTwo) {
            auto two = newest(candidates, 2);
            if (!two)
                return two.error();
            newestTwo = *two;
        }
        ItemPtr previous;
        if (!newestTwo->isEmpty() && newestTwo->first()->persistentKey() != item->persistentKey())
            previous = newestTwo->first();
        else if (newestTwo->size() > 1)
            previous = newestTwo->at(1);
        if (previous)
            map.insert(item->id(), previous);
    }
    return map;
}

namespace {

// Items read per query while the table is built, so that the texts in flight stay small.
constexpr int foregroundSlice = 8192;
// Items read per turn of the event loop while the table is built in the background (some ms each).
constexpr int backgroundSlice = 1024;
// Past this many changed items one full read is cheaper than reading each again.
constexpr qsizetype incrementalLimit = 2000;

} // namespace

qint64 DashboardItemQuery::tableMemoryBytes() const {
    return m_table->memoryBytes();
}

void DashboardItemQuery::noteSaved(const ModelChanges &changes) {
    m_fileSizes.clear();
    if (!(m_tableBuilt || m_building) || m_rebuildNeeded)
        return;
    const int items = Item::entityIndex();
    const int collections = CategoryDefinition::entityIndex();
    for (const QVector<ModelChanges::Entry> *list : {&changes.inserted, &changes.updated}) {
        for (const ModelChanges::Entry &entry : *list) {
            if (entry.entity == items) {
                m_changedItems.insert(entry.key, entry.id);
                m_removedItems.remove(entry.key);
                // The object of a new row is still in memory while its insertion is announced.
                std::optional<DashboardRowTable::Values> held;
                if (list == &changes.inserted)
                    held = heldLightValues(entry.key);
                if (held)
                    m_heldItems.insert(entry.key, *held);
                else
                    m_heldItems.remove(entry.key);
            } else if (entry.entity == collections) {
                // Membership goes by id: a new or changed id can change which items a key lists.
                const auto known = m_collectionIds.constFind(entry.key);
                if (known == m_collectionIds.constEnd() || *known != entry.id)
                    m_membershipsStale = true;
            }
        }
    }
    for (const ModelChanges::Entry &entry : changes.deleted) {
        if (entry.entity == items) {
            m_removedItems.insert(entry.key);
            m_changedItems.remove(entry.key);
            m_heldItems.remove(entry.key);
        } else if (entry.entity == collections) {
            m_membershipsStale = true;
        }
    }
    if (m_changedItems.size() + m_removedItems.size() > incrementalLimit)
        m_rebuildNeeded = true;
    // This context's own saves leave the version as it is. Rows another connection inserted come
    // as insertions only (the context adopts them), and rows the store writer purged come marked as
    // explaining the version, so a newer version is taken as seen then; with
    // any other change, a newer version means a write nobody announced: read everything again.
    const auto version = m_context.dataVersion();
    if (!version)
        m_rebuildNeeded = true;
    else if (*version != m_dataVersion &&
             (changes.explainsNewerVersion || (changes.updated.isEmpty() && changes.deleted.isEmpty())))
        m_dataVersion = *version;
}

std::optional<DashboardRowTable::Values> DashboardItemQuery::heldLightValues(qint64 key) const {
    const auto item = std::dynamic_pointer_cast<Item>(m_context.registeredObject(Item::entityIndex(), key));
    if (!item || item->hasChanges())
        return std::nullopt;
    for (const int attribute : {Item::Id, Item::ContentType, Item::SourceApp, Item::Timestamp,
                                Item::StoredDataByteCount, Item::IsPinned, Item::DeletedAt}) {
        if (!item->isLoaded(attribute))
            return std::nullopt;
    }
    // Only rows a long text makes slow to read, live, neither files (their path is kept) nor
    // without a byte count (their size is measured): the store answers for the others.
    const qint64 stored = item->storedDataByteCount();
    const std::optional<qint64> image = item->imageDataByteCount();
    if (stored - image.value_or(0) < longRowTextBytes || item->deletedAt() ||
        StorageContentTypes::fromAnyCase(item->contentType()) == StorageContentType::file)
        return std::nullopt;
    DashboardRowTable::Values values;
    values.key = key;
    values.id = item->id();
    values.time = AttributeCodec::dateToStored(item->timestamp());
    values.pinned = item->isPinned();
    values.contentType = item->contentType();
    values.sourceApp = item->sourceApp();
    values.size = image ? *image : stored - item->previewImageDataByteCount().value_or(0);
    return values;
}

std::optional<StoreResult<QVector<qint64>>> DashboardItemQuery::searchMatches(const QString &lowered,
                                                                              DashboardSortOption sort) {
    m_searchIndex.prepare();
    auto matches = m_searchIndex.lowercasedMatches(lowered);
    if (matches || sort != DashboardSortOption::newest)
        return matches;
    // While the index is read, newest items first: the matches read so far are the top of the
    // list, pinned ones of any age included. The whole list follows once the index is read (it
    // announces the change).
    auto partial = m_searchIndex.partialLowercasedMatches(lowered);
    if (!partial)
        return std::nullopt;
    if (!*partial)
        return StoreResult<QVector<qint64>>(partial->error());
    const ItemSearchIndex::PartialMatches &found = **partial;
    if (m_tableBuilt || found.keys.size() <= provisionalRows)
        return StoreResult<QVector<qint64>>(found.keys);
    // Without the table every listed item is looked up in the store: the first pages are enough
    // until the whole list comes (those checked in the store, pinned ones among them, all kept).
    QVector<qsizetype> order(found.keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return found.times[a] > found.times[b]; });
    QVector<qint64> kept;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (i < provisionalRows || found.times[order[i]] == -std::numeric_limits<double>::infinity())
            kept.append(found.keys[order[i]]);
    }
    std::sort(kept.begin(), kept.end());
    return StoreResult<QVector<qint64>>(kept);
}

std::optional<StoreError> DashboardItemQuery::readCollectionIds() {
    FetchRequest request;
    request.entity = CategoryDefinition::entityIndex();
    auto rows = m_context.fetchValues(request, {{CategoryDefinition::Id}});
    if (!rows)
        return rows.error();
    m_collectionIds.clear();
    for (qsizetype row = 0; row < rows->size(); ++row)
        m_collectionIds.insert(rows->keys[row], rows->value(row, 0).toUuid());
    return std::nullopt;
}

StoreResult<QHash<qint64, QVector<QUuid>>> DashboardItemQuery::readMemberships(const Predicate &predicate) {
    QHash<qint64, QVector<QUuid>> memberships;
    QSet<QUuid> ids;
    for (const QUuid &id : std::as_const(m_collectionIds))
        ids.insert(id);
    for (const QUuid &id : std::as_const(ids)) {
        FetchRequest request;
        request.entity = Item::entityIndex();
        request.predicate =
            predicate && Predicate::hasRelated(m_context.schema(), KestrovaSchemaV1::categoriesRelationship,
                                               CategoryDefinition::Id, id);
        auto rows = m_context.fetchValues(request, {});
        if (!rows)
            return rows.error();
        for (const qint64 key : std::as_const(rows->keys))
            memberships[key].append(id);
    }
    return memberships;
}

std::optional<StoreError> DashboardItemQuery::readRows(const Predicate &predicate) {
    auto memberships = readMemberships(predicate);
    if (!memberships)
        return memberships.error();
    for (qint64 lastKey = 0;;) {
        auto read = readSlice(predicate, *memberships, lastKey, foregroundSlice);
        if (!read)
            return read.error();
        if (*read < foregroundSlice)
            return std::nullopt;
    }
}

StoreResult<qsizetype> DashboardItemQuery::readSlice(const Predicate &predicate,
                                                     const QHash<qint64, QVector<QUuid>> &memberships,
                                                     qint64 &lastKey, int limit) {
    using Kind = FetchedColumn::Kind;
    enum { Id, Time, Pinned, Type, App, Stored, ImageBytes, PreviewBytes, Deleted };
    // Light columns only: no text is read but the paths of file items and, for the rare items
    // whose stored byte count is missing, the lengths of their texts.
    const QVector<FetchedColumn> columns{{Item::Id},
                                         {Item::Timestamp, Kind::Stored},
                                         {Item::IsPinned},
                                         {Item::ContentType},
                                         {Item::SourceApp},
                                         {Item::StoredDataByteCount},
                                         {Item::ImageData, Kind::ByteLength},
                                         {Item::PreviewImageData, Kind::ByteLength},
                                         {Item::DeletedAt, Kind::Stored}};
    auto text = [](const QVariant &value) {
        return value.isNull() ? std::optional<QString>() : std::optional<QString>(value.toString());
    };
    FetchRequest request;
    request.entity = Item::entityIndex();
    request.predicate = predicate;
    request.fetchLimit = limit;
    request.keysAbove = lastKey;
    auto rows = m_context.fetchValues(request, columns);
    if (!rows)
        return rows.error();
    QVector<DashboardRowTable::Values> live;
    live.reserve(rows->size());
    QVariantList measure; // ids of items whose texts are read for their path or size
    QHash<QUuid, qsizetype> byId;
    for (qsizetype row = 0; row < rows->size(); ++row) {
        if (!rows->value(row, Deleted).isNull())
            continue;
        DashboardRowTable::Values values;
        values.key = rows->keys[row];
        values.id = rows->value(row, Id).toUuid();
        values.time = rows->value(row, Time).toDouble();
        values.pinned = rows->value(row, Pinned).toBool();
        values.contentType = rows->value(row, Type).toString();
        values.sourceApp = text(rows->value(row, App));
        // The size the size orders compare: a readable file's size, else the image data, else what
        // the stored byte count holds (text, note, recognised text and every binary value).
        const qint64 stored = rows->value(row, Stored).toLongLong();
        const bool isFile = StorageContentTypes::fromAnyCase(values.contentType) == StorageContentType::file;
        if (const QVariant &image = rows->value(row, ImageBytes); !image.isNull())
            values.size = image.toLongLong();
        else
            values.size = stored - rows->value(row, PreviewBytes).toLongLong();
        const bool uncounted = stored == 0 && rows->value(row, ImageBytes).isNull();
        values.collections = memberships.value(values.key);
        if (isFile || uncounted) {
            measure.append(values.id);
            byId.insert(values.id, live.size());
        }
        live.append(std::move(values));
    }
    if (!measure.isEmpty()) {
        FetchRequest texts;
        texts.entity = Item::entityIndex();
        texts.predicate = Predicate::inList(Item::Id, measure);
        enum { MeasuredId, Type, Text, TextBytes, NoteBytes, ExtractedBytes, SocialBytes, MeasuredStored };
        auto measured = m_context.fetchValues(texts, {{Item::Id},
                                                      {Item::ContentType},
                                                      {Item::TextContent},
                                                      {Item::TextContent, Kind::ByteLength},
                                                      {Item::Note, Kind::ByteLength},
                                                      {Item::ExtractedText, Kind::ByteLength},
                                                      {Item::SocialPreviewImageData, Kind::ByteLength},
                                                      {Item::StoredDataByteCount}});
        if (!measured)
            return measured.error();
        for (qsizetype row = 0; row < measured->size(); ++row) {
            const auto found = byId.constFind(measured->value(row, MeasuredId).toUuid());
            if (found == byId.constEnd())
                continue;
            DashboardRowTable::Values &values = live[*found];
            if (StorageContentTypes::fromAnyCase(measured->value(row, Type).toString()) ==
                    StorageContentType::file &&
                couldNameAFile(measured->value(row, Text)))
                values.filePath = text(measured->value(row, Text));
            if (measured->value(row, MeasuredStored).toLongLong() == 0 && values.size <= 0) {
                values.size = measured->value(row, TextBytes).toLongLong() +
                              measured->value(row, NoteBytes).toLongLong() +
                              measured->value(row, ExtractedBytes).toLongLong() +
                              measured->value(row, SocialBytes).toLongLong();
            }
        }
    }
    // Keys read before (earlier slices, or rows of changed items dropped just now) are not read again.
    m_table->apply(live, {}, true);
    if (!rows->keys.isEmpty())
        lastKey = rows->keys.last();
    return rows->size();
}

std::optional<StoreError> DashboardItemQuery::prepareTable() {
    if (m_tableBuilt) {
        if (auto error = refreshTable())
            return error;
        if (m_tableBuilt)
            return std::nullopt;
    }
    stopBackgroundBuild();
    return rebuildTable();
}

void DashboardItemQuery::startBackgroundBuild() {
    if (m_building)
        return;
    const auto version = m_context.dataVersion();
    if (!version)
        return; // the store answers; the next listing tries again
    m_table->clear();
    m_changedItems.clear();
    m_removedItems.clear();
    m_heldItems.clear();
    m_rebuildNeeded = false;
    m_membershipsStale = false;
    m_dataVersion = *version;
    m_building = true;
    m_buildMembershipsRead = false;
    m_buildLastKey = 0;
    m_buildClock.start();
    if (!m_buildTimer) {
        m_buildTimer = std::make_unique<QTimer>();
        m_buildTimer->setInterval(0);
        QObject::connect(m_buildTimer.get(), &QTimer::timeout, [this] { buildStep(); });
    }
    m_buildTimer->start();
}

void DashboardItemQuery::stopBackgroundBuild() {
    if (m_buildTimer)
        m_buildTimer->stop();
    m_building = false;
    m_buildMemberships.clear();
}

void DashboardItemQuery::buildStep() {
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    if (!m_buildMembershipsRead) {
        std::optional<StoreError> error = readCollectionIds();
        if (!error) {
            auto memberships = readMemberships(live);
            if (memberships)
                m_buildMemberships = std::move(*memberships);
            else
                error = memberships.error();
        }
        if (error) {
            stopBackgroundBuild();
            m_table->clear();
            return;
        }
        m_buildMembershipsRead = true;
        return;
    }
    auto read = readSlice(live, m_buildMemberships, m_buildLastKey, backgroundSlice);
    if (!read) {
        stopBackgroundBuild();
        m_table->clear();
        return;
    }
    if (*read < backgroundSlice) {
        stopBackgroundBuild();
        m_table->squeeze();
        // The slices' values are freed: hand the free memory back to the system.
        malloc_trim(0);
        m_tableBuilt = true;
        m_lastBuildMilliseconds = m_buildClock.elapsed();
    }
}

std::optional<StoreError> DashboardItemQuery::rebuildTable() {
    QElapsedTimer timer;
    timer.start();
    m_tableBuilt = false;
    m_table->clear();
    m_changedItems.clear();
    m_removedItems.clear();
    m_heldItems.clear();
    // Read first: whatever another connection writes from now on shows as a newer version.
    auto version = m_context.dataVersion();
    if (!version)
        return version.error();
    if (auto error = readCollectionIds())
        return error;
    if (auto error = readRows(Predicate::isNull(Item::DeletedAt))) {
        m_table->clear();
        return error;
    }
    m_table->squeeze();
    m_dataVersion = *version;
    m_tableBuilt = true;
    m_rebuildNeeded = false;
    m_membershipsStale = false;
    m_lastBuildMilliseconds = timer.elapsed();
    return std::nullopt;
}

std::optional<StoreError> DashboardItemQuery::refreshTable() {
    const auto version = m_context.dataVersion();
    if (!version)
        return version.error();
    // A newer version while the store writer has rows to hand over is most likely theirs: they
    // come with their values shortly, and the table answers without them until then rather than
    // read everything again (a row of a long text slowly, as SQLite steps over the text to reach
    // the columns stored after it).
    const bool newerVersion = *version != m_dataVersion;
    if (m_rebuildNeeded || (newerVersion && !m_context.awaitsAdoption())) {
        // Read again in the background (the store answers meanwhile) rather than stall the
        // event loop for a full read.
        m_tableBuilt = false;
        startBackgroundBuild();
        return std::nullopt;
    }
    if (m_membershipsStale) {
        if (auto error = readCollectionIds())
            return error;
        auto memberships = readMemberships(Predicate::isNull(Item::DeletedAt));
        if (!memberships)
            return memberships.error();
        m_table->setMemberships(*memberships);
        m_membershipsStale = false;
    }
    if (m_changedItems.isEmpty() && m_removedItems.isEmpty())
        return std::nullopt;
    QSet<qint64> gone = m_removedItems;
    QVariantList ids;
    QVariantList heldIds;
    for (auto it = m_changedItems.cbegin(); it != m_changedItems.cend(); ++it) {
        gone.insert(it.key());
        (m_heldItems.contains(it.key()) ? heldIds : ids).append(it.value());
    }
    m_table->apply({}, gone);
    if (!heldIds.isEmpty()) {
        // Only their collections are read: the join never reaches the columns after the text.
        auto memberships = readMemberships(Predicate::inList(Item::Id, heldIds));
        if (!memberships) {
            m_rebuildNeeded = true;
            return memberships.error();
        }
        QVector<DashboardRowTable::Values> held;
        held.reserve(m_heldItems.size());
        for (DashboardRowTable::Values &values : m_heldItems) {
            values.collections = memberships->value(values.key);
            held.append(std::move(values));
        }
        m_table->apply(held, {}, true);
    }
    if (!ids.isEmpty()) {
        if (auto error = readRows(Predicate::inList(Item::Id, ids))) {
            m_rebuildNeeded = true;
            return error;
        }
    }
    m_changedItems.clear();
    m_removedItems.clear();
    m_heldItems.clear();
    return std::nullopt;
}

StoreResult<DashboardListing> DashboardItemQuery::list(const QString &filterKey, const QString &searchText,
                                                       DashboardSortOption sort) {
    const QString query = DashboardItemFilter::searchQuery(searchText);
    // UTF-8 cannot tell unpaired surrogates apart; such a search is answered by the store.
    if (!QStringView(query).isValidUtf16())
        return listFromStore(filterKey, searchText, sort);
    if (!m_tableBuilt) {
        // Read a slice per turn of the event loop; the store answers until then.
        startBackgroundBuild();
    } else if (auto error = refreshTable()) {
        return *error;
    }
    std::optional<StoreResult<QVector<qint64>>> matches;
    if (!query.isEmpty()) {
        matches = searchMatches(DashboardItemFilter::lowercased(query), sort);
        if (matches && !*matches)
            return matches->error();
    }
    if (!m_tableBuilt) {
        // Only the matches' light values are read when the search index has them.
        if (matches && (sort == DashboardSortOption::newest || sort == DashboardSortOption::oldest))
            return listFromStore(filterKey, searchText, sort, &**matches);
        return listFromStore(filterKey, searchText, sort);
    }
    if (!query.isEmpty() && !matches)
        return listFromStore(filterKey, searchText, sort);
    using Kind = DashboardRowTable::KeyFilter::Kind;
    using KeyKind = DashboardSelectionKey::Kind;
    const DashboardSelectionKey key(filterKey);
    DashboardRowTable::KeyFilter filter;
    if (key.kind() == KeyKind::smartCategory) {
        if (const auto type = key.contentType())
            filter = {Kind::type, StorageContentTypes::rawValue(*type), {}};
    } else if (key.kind() == KeyKind::pinned) {
        filter.kind = Kind::pinned;
    } else if (key.kind() == KeyKind::application) {
        filter = {Kind::app, key.name(), {}};
    } else if (key.kind() == KeyKind::collection) {
        FetchRequest first;
        first.entity = CategoryDefinition::entityIndex();
        first.predicate = Predicate::equal(CategoryDefinition::Name, key.name());
        // The first collection of that name in name order: all share the name, so the first stored.
        first.fetchLimit = 1;
        auto found = m_context.fetchValues(first, {{CategoryDefinition::Id}});
        if (!found)
            return found.error();
        if (found->size() == 0)
            return DashboardListing(); // no such collection: nothing is listed
        filter = {Kind::collection, {}, found->value(0, 0).toUuid()};
    }
    return m_table->list(filter, matches ? &**matches : nullptr, sort,
                         [this](const QString &path) { return m_fileSizes.size(path); });
}
