/*
 * Merges changed items into an ordered in-memory row array and answers grid queries by walking it.
 * apply() drops outdated rows, then merges the new ones in order. File paths and collection ids
 * sit in side hashes under the row's key, and the flags isFile and isMember tell whether an entry
 * exists, so flag and hash have to change together. list() collects the indexes of the rows it
 * keeps in grid order, then copies their keys, ids and pinned states into the listing.
 */
#include "dashboard/DashboardRowTable.h"

#include "dashboard/DashboardItemFilter.h"

#include <algorithm>
#include <cstring>

void DashboardRowTable::clear() {
    *this = DashboardRowTable();
}

// The next number is the table's size before the insert: the first name gets 0, the second 1. This
// stays unique because names leave the tables only when clear() resets everything.
qint32 DashboardRowTable::intern(QHash<QString, qint32> &table, const QString &value) {
    const auto found = table.constFind(value);
    if (found != table.constEnd())
        return *found;
    const qint32 index = qint32(table.size());
    table.insert(value, index);
    return index;
}

void DashboardRowTable::apply(const QVector<Values> &upserted, const QSet<qint64> &removed, bool keysAreNew) {
    // An upserted key loses its old row too, since its time, and so its place in the order, may
    // have changed. With keysAreNew there is nothing to find and the set is not filled.
    QSet<qint64> dropped = removed;
    if (!keysAreNew && !m_rows.isEmpty()) {
        for (const Values &values : upserted)
            dropped.insert(values.key);
    }
    if (!dropped.isEmpty() && !m_rows.isEmpty()) {
        // remove_if keeps the surviving rows in their order, which the merge below depends on. The
        // side entries go with their row.
        const auto end = std::remove_if(m_rows.begin(), m_rows.end(), [&](const Row &row) {
            if (!dropped.contains(row.key))
                return false;
            m_filePaths.remove(row.key);
            m_memberships.remove(row.key);
            return true;
        });
        m_rows.erase(end, m_rows.end());
    }
    if (upserted.isEmpty())
        return;
    QVector<Row> added;
    added.reserve(upserted.size());
    for (const Values &values : upserted) {
        Row row{};
        row.key = values.key;
        row.time = values.time;
        row.size = values.size;
        row.id = values.id;
        // -1 never equals a wanted app number, as interned numbers start at 0.
        row.app = values.sourceApp ? intern(m_apps, *values.sourceApp) : -1;
        row.type = intern(m_types, values.contentType);
        row.pinned = values.pinned;
        row.isFile = values.filePath &&
                     StorageContentTypes::fromAnyCase(values.contentType) == StorageContentType::file;
        if (row.isFile)
            m_filePaths.insert(row.key, *values.filePath);
        row.isMember = !values.collections.isEmpty();
        if (row.isMember)
            m_memberships.insert(row.key, values.collections);
        added.append(row);
    }
    // Only the new rows are sorted; the merge then takes one pass over both ranges. Both must be
    // ordered by before(): times 1, 4 merged with 2 give 1, 2, 4.
    std::sort(added.begin(), added.end(), before);
    QVector<Row> merged;
    merged.reserve(m_rows.size() + added.size());
    std::merge(m_rows.cbegin(), m_rows.cend(), added.cbegin(), added.cend(), std::back_inserter(merged),
               before);
    m_rows = std::move(merged);
}

void DashboardRowTable::squeeze() {
    m_rows.squeeze();
}

void DashboardRowTable::setMemberships(const QHash<qint64, QVector<QUuid>> &memberships) {
    m_memberships.clear();
    for (Row &row : m_rows) {
        const auto found = memberships.constFind(row.key);
        // An empty list of collections counts the same as no entry at all.
        row.isMember = found != memberships.constEnd() && !found->isEmpty();
        if (row.isMember)
            m_memberships.insert(row.key, *found);
    }
}

DashboardListing DashboardRowTable::list(const KeyFilter &filter, const QVector<qint64> *searchMatches,
                                         DashboardSortOption sort, const FileSizeFunction &fileSize) {
    DashboardListing listing;
    qint32 wanted = -1;
    if (filter.kind == KeyFilter::Kind::type || filter.kind == KeyFilter::Kind::app) {
        const QHash<QString, qint32> &names = filter.kind == KeyFilter::Kind::type ? m_types : m_apps;
        const auto found = names.constFind(filter.value);
        // A name that was never interned belongs to no row, so the listing is empty without a
        // pass.
        if (found == names.constEnd())
            return listing;
        wanted = *found;
    }
    // A null pointer means no search is active, while an empty vector is a search that matches
    // nothing.
    const bool matched = searchMatches != nullptr;
    // The matched keys as bits by key (keys are small row numbers), else searched.
    QVector<quint64> matchBits;
    // The matches are ascending, so the last one is the largest.
    const qint64 largestKey = matched && !searchMatches->isEmpty() ? searchMatches->last() : 0;
    // Below 2^27 the bits take at most 16 MiB; larger keys fall back to the binary search.
    const bool byBits = matched && largestKey >= 0 && largestKey < (qint64(1) << 27);
    if (byBits) {
        // One 64-bit word holds 64 keys. A largest key of 130 needs 130 / 64 + 1 = 3 words, and
        // key 130 is bit 2 of word 2.
        matchBits.fill(0, largestKey / 64 + 1);
        for (qint64 key : *searchMatches) {
            if (key >= 0)
                matchBits[key >> 6] |= quint64(1) << (key & 63);
        }
    }
    auto isMatch = [&](qint64 key) {
        // Rows can have keys beyond the largest match, so the range is checked before the word is
        // read.
        if (byBits)
            return key >= 0 && key <= largestKey && ((matchBits[key >> 6] >> (key & 63)) & 1);
        return std::binary_search(searchMatches->cbegin(), searchMatches->cend(), key);
    };
    auto keep = [&](const Row &row) {
        if (matched && !isMatch(row.key))
            return false;
        switch (filter.kind) {
        case KeyFilter::Kind::all:
            return true;
        case KeyFilter::Kind::type:
            return row.type == wanted;
        case KeyFilter::Kind::app:
            return row.app == wanted;
        case KeyFilter::Kind::pinned:
            return row.pinned;
        case KeyFilter::Kind::collection:
            // The flag spares rows without collections the hash lookup.
            return row.isMember && m_memberships.value(row.key).contains(filter.collection);
        }
        return false;
    };

    QVector<qint32> order;
    order.reserve(filter.kind == KeyFilter::Kind::all && !matched ? m_rows.size() : 1024);
    const qint32 count = qint32(m_rows.size());
    // The rows already lie oldest first, so two passes suffice: pinned rows, then the others.
    if (sort == DashboardSortOption::oldest) {
        for (bool pinnedPass : {true, false}) {
            for (qint32 index = 0; index < count; ++index) {
                const Row &row = m_rows[index];
                if (row.pinned == pinnedPass && keep(row))
                    order.append(index);
            }
        }
    } else if (sort == DashboardSortOption::newest) {
        // Newest first, equal times in key order: walk back a run of equal times at a time.
        for (bool pinnedPass : {true, false}) {
            // With times 1, 2, 2, 3 the runs are index 3, then 1 and 2, then 0, giving the order
            // 3, 1, 2, 0.
            for (qint32 end = count; end > 0;) {
                qint32 start = end - 1;
                while (start > 0 && m_rows[start - 1].time == m_rows[end - 1].time)
                    --start;
                for (qint32 index = start; index < end; ++index) {
                    const Row &row = m_rows[index];
                    if (row.pinned == pinnedPass && keep(row))
                        order.append(index);
                }
                end = start;
            }
        }
    } else {
        struct Sized {
            qint64 size;
            qint64 key;
            qint32 index;
            bool pinned;
        };
        QVector<Sized> sized;
        for (qint32 index = 0; index < count; ++index) {
            const Row &row = m_rows[index];
            if (!keep(row))
                continue;
            qint64 size = row.size;
            // The size on disk wins; when the function has no answer the stored size stays. Only
            // rows that passed the filter are asked about.
            if (row.isFile && fileSize) {
                if (const auto onDisk = fileSize(m_filePaths.value(row.key)))
                    size = *onDisk;
            }
            sized.append({size, row.key, index, row.pinned});
        }
        const bool largestFirst = sort == DashboardSortOption::largest;
        // Pinned first, then size, then key. The key settles equal sizes, since std::sort alone
        // promises no order for them.
        std::sort(sized.begin(), sized.end(), [largestFirst](const Sized &a, const Sized &b) {
            if (a.pinned != b.pinned)
                return a.pinned;
            if (a.size != b.size)
                return largestFirst ? a.size > b.size : a.size < b.size;
            return a.key < b.key;
        });
        order.reserve(sized.size());
        for (const Sized &entry : std::as_const(sized))
            order.append(entry.index);
    }
    listing.keys.resize(order.size());
    listing.ids.resize(order.size());
    listing.pinned.resize(order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        const Row &row = m_rows[order[i]];
        listing.keys[i] = row.key;
        listing.ids[i] = row.id;
        listing.pinned[i] = row.pinned;
    }
    return listing;
}

qint64 DashboardRowTable::memoryBytes() const {
    qint64 bytes = m_rows.capacity() * qint64(sizeof(Row));
    // QString holds UTF-16, two bytes per unit.
    for (auto it = m_filePaths.cbegin(); it != m_filePaths.cend(); ++it)
        bytes += 48 + it->size() * 2;
    for (auto it = m_memberships.cbegin(); it != m_memberships.cend(); ++it)
        bytes += 48 + it->size() * qint64(sizeof(QUuid));
    return bytes;
}
