#include "dashboard/DashboardItemQuery.h"

#include "dashboard/DashboardItemFilter.h"
#include "dashboard/FileSizeCache.h"
#include "model/CategoryDefinition.h"
#include "model/KestrovaSchema.h"
#include "platform/store/ModelContext.h"

#include <algorithm>
#include <numeric>

namespace {

// What a card shows first; texts load when read, image bytes only when drawn.
const QVector<int> &lightProperties() {
    static const QVector<int> properties{
        Item::Id,       Item::ContentType, Item::TextContent,         Item::SourceApp, Item::Timestamp,
        Item::FileSize, Item::Note,        Item::StoredDataByteCount, Item::IsPinned,  Item::DeletedAt};
    return properties;
}

} // namespace

DashboardItemQuery::DashboardItemQuery(ModelContext &context, FileSizeCache &fileSizes)
    : m_context(context)
    , m_fileSizes(fileSizes) {
    m_connections << QObject::connect(&context, &ModelContext::didSave, [this] { m_fileSizes.clear(); })
                  << QObject::connect(&context, &ModelContext::didRollback, [this] { m_fileSizes.clear(); });
}

DashboardItemQuery::~DashboardItemQuery() {
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

namespace {

const QString smartPrefix = QStringLiteral("smart_");
const QString appPrefix = QStringLiteral("app_");
const QString collectionPrefix = QStringLiteral("col_");

// The content type a "smart_" suffix keeps; nothing for suffixes that keep every item.
std::optional<QString> smartType(const QString &suffix) {
    static const QHash<QString, QString> types{
        {QStringLiteral("Text"), QStringLiteral("text")},
        {QStringLiteral("Links"), QStringLiteral("link")},
        {QStringLiteral("Codes"), QStringLiteral("code")},
        {QStringLiteral("Images"), QStringLiteral("image")},
        {QStringLiteral("Files"), QStringLiteral("file")},
        {QStringLiteral("Colors"), QStringLiteral("color")},
    };
    const auto found = types.constFind(suffix);
    if (found == types.constEnd())
        return std::nullopt;
    return *found;
}

const QVector<int> &searchedAttributes() {
    static const QVector<int> attributes{Item::TextContent, Item::SourceApp, Item::Note, Item::ExtractedText,
                                         Item::ContentType};
    return attributes;
}

} // namespace

StoreResult<std::optional<Predicate>> DashboardItemQuery::keyPredicate(const QString &key) {
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    if (key.startsWith(smartPrefix)) {
        const auto type = smartType(key.mid(smartPrefix.size()));
        if (!type)
            return std::optional<Predicate>(live);
        // The case-insensitive test lets the type index serve; the exact one decides.
        return std::optional<Predicate>(live && Predicate::lowercasedEqual(Item::ContentType, *type) &&
                                        Predicate::equal(Item::ContentType, *type));
    }
    if (key == QLatin1String("sys_Pinned"))
        return std::optional<Predicate>(live && Predicate::equal(Item::IsPinned, true));
    if (key.startsWith(appPrefix))
        return std::optional<Predicate>(live && Predicate::equal(Item::SourceApp, key.mid(appPrefix.size())));
    if (key.startsWith(collectionPrefix)) {
        FetchRequest first;
        first.entity = CategoryDefinition::entityIndex();
        first.predicate = Predicate::equal(CategoryDefinition::Name, key.mid(collectionPrefix.size()));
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

StoreResult<DashboardListing> DashboardItemQuery::list(const QString &filterKey, const QString &searchText,
                                                       DashboardSortOption sort) {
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
    if (!query.isEmpty())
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
    auto rows = m_context.fetchValues(request, columns);
    if (!rows)
        return rows.error();
    const FetchedValues &values = *rows;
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
                      Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("file")) &&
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
    const Predicate candidates = Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")) &&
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
