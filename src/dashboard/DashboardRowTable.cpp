#include "dashboard/DashboardRowTable.h"

#include "dashboard/DashboardItemFilter.h"

#include <algorithm>
#include <cstring>

namespace {

// Ends each searched field: never part of valid UTF-8, so no match runs from one field into the next.
constexpr char fieldEnd = char(0xFF);

bool isValid(const std::optional<QString> &text) {
    return !text || QStringView(*text).isValidUtf16();
}

// Appends the field lower-cased as DashboardItemFilter::lowercased does, in UTF-8. ASCII text (the
// common case) is lowered byte by byte, as the full mapping lowers A-Z and keeps the rest of ASCII.
void appendLowered(QByteArray &buffer, const QString &field) {
    const qsizetype length = field.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(field.constData());
    const qsizetype start = buffer.size();
    buffer.resize(start + length);
    char *out = buffer.data() + start;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0x80) {
            buffer.resize(start);
            buffer += DashboardItemFilter::lowercased(field).toUtf8();
            return;
        }
        out[i] = char(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit);
    }
}

bool isAscii(const std::optional<QString> &text) {
    if (!text)
        return true;
    const char16_t *units = reinterpret_cast<const char16_t *>(text->constData());
    return std::all_of(units, units + text->size(), [](char16_t unit) { return unit < 0x80; });
}

// The first place at or after `from` where `needle` occurs, or nullptr. A needle holding a byte
// that is rare in the texts is found by memchr on that byte (many GB/s), which beats memmem's
// general search for short needles; otherwise memmem.
const char *findNeedle(const char *from, const char *end, const QByteArray &needle, qsizetype rareIndex) {
    const size_t length = size_t(needle.size());
    if (rareIndex < 0) {
        return static_cast<const char *>(memmem(from, size_t(end - from), needle.constData(), length));
    }
    const char rare = needle[rareIndex];
    const char *scan = from + rareIndex;
    while (scan < end) {
        const char *found = static_cast<const char *>(memchr(scan, rare, size_t(end - scan)));
        if (!found)
            return nullptr;
        const char *start = found - rareIndex;
        if (size_t(end - start) >= length && std::memcmp(start, needle.constData(), length) == 0)
            return start;
        scan = found + 1;
    }
    return nullptr;
}

} // namespace

void DashboardRowTable::clear() {
    *this = DashboardRowTable();
}

bool DashboardRowTable::contains(qint64 key) const {
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [key](const Row &row) { return row.key == key; });
}

qint32 DashboardRowTable::intern(QHash<QString, qint32> &table, const QString &value) {
    const auto found = table.constFind(value);
    if (found != table.constEnd())
        return *found;
    const qint32 index = qint32(table.size());
    table.insert(value, index);
    return index;
}

void DashboardRowTable::addSegment(Row &row, const Values &values) {
    const std::optional<QString> fields[] = {values.text, values.sourceApp, values.note, values.extractedText,
                                             values.contentType};
    row.segment = qint32(m_segments.size());
    const quint32 start = quint32(m_text.size());
    const bool valid =
        std::all_of(std::begin(fields), std::end(fields),
                    [](const std::optional<QString> &field) { return isAscii(field) || isValid(field); });
    if (valid) {
        for (const std::optional<QString> &field : fields) {
            if (field)
                appendLowered(m_text, *field);
            m_text += fieldEnd;
        }
    } else {
        QStringList lowered;
        for (const std::optional<QString> &field : fields) {
            if (field)
                lowered << DashboardItemFilter::lowercased(*field);
        }
        m_exotic.insert(row.segment, lowered);
    }
    for (qsizetype i = start; i < m_text.size(); ++i)
        ++m_byteCounts[quint8(m_text[i])];
    m_segments.append({start, quint32(m_text.size()) - start, true});
}

void DashboardRowTable::apply(const QVector<Values> &upserted, const QSet<qint64> &removed, bool keysAreNew) {
    m_lastValid = false;
    QSet<qint64> dropped = removed;
    if (!keysAreNew && !m_rows.isEmpty()) {
        for (const Values &values : upserted)
            dropped.insert(values.key);
    }
    if (!dropped.isEmpty() && !m_rows.isEmpty()) {
        const auto end = std::remove_if(m_rows.begin(), m_rows.end(), [&](const Row &row) {
            if (!dropped.contains(row.key))
                return false;
            Segment &segment = m_segments[row.segment];
            segment.live = false;
            m_deadBytes += segment.length;
            m_exotic.remove(row.segment);
            m_filePaths.remove(row.key);
            m_memberships.remove(row.key);
            return true;
        });
        m_rows.erase(end, m_rows.end());
    }
    if (upserted.isEmpty()) {
        compactIfWasteful();
        return;
    }
    QVector<Row> added;
    added.reserve(upserted.size());
    for (const Values &values : upserted) {
        Row row{};
        row.key = values.key;
        row.time = values.time;
        row.size = values.size;
        row.id = values.id;
        row.app = values.sourceApp ? intern(m_apps, *values.sourceApp) : -1;
        row.type = intern(m_types, values.contentType);
        row.pinned = values.pinned;
        row.isFile =
            values.text && DashboardItemFilter::lowercased(values.contentType) == QLatin1String("file");
        if (row.isFile)
            m_filePaths.insert(row.key, *values.text);
        row.isMember = !values.collections.isEmpty();
        if (row.isMember)
            m_memberships.insert(row.key, values.collections);
        addSegment(row, values);
        added.append(row);
    }
    std::sort(added.begin(), added.end(), before);
    QVector<Row> merged;
    merged.reserve(m_rows.size() + added.size());
    std::merge(m_rows.cbegin(), m_rows.cend(), added.cbegin(), added.cend(), std::back_inserter(merged),
               before);
    m_rows = std::move(merged);
    compactIfWasteful();
}

void DashboardRowTable::squeeze() {
    m_rows.squeeze();
    m_text.squeeze();
    m_segments.squeeze();
}

void DashboardRowTable::setMemberships(const QHash<qint64, QVector<QUuid>> &memberships) {
    m_memberships.clear();
    for (Row &row : m_rows) {
        const auto found = memberships.constFind(row.key);
        row.isMember = found != memberships.constEnd() && !found->isEmpty();
        if (row.isMember)
            m_memberships.insert(row.key, *found);
    }
}

void DashboardRowTable::compactIfWasteful() {
    if (m_deadBytes < 4 * 1024 * 1024 || m_deadBytes < m_text.size() / 2)
        return;
    QByteArray text;
    text.reserve(m_text.size() - m_deadBytes);
    QVector<Segment> segments;
    segments.reserve(m_rows.size());
    QVector<qint32> moved(m_segments.size(), -1);
    QHash<qint32, QStringList> exotic;
    for (qsizetype index = 0; index < m_segments.size(); ++index) {
        const Segment &segment = m_segments[index];
        if (!segment.live)
            continue;
        moved[index] = qint32(segments.size());
        if (const auto found = m_exotic.constFind(qint32(index)); found != m_exotic.constEnd())
            exotic.insert(qint32(segments.size()), *found);
        segments.append({quint32(text.size()), segment.length, true});
        text.append(m_text.constData() + segment.start, segment.length);
    }
    for (Row &row : m_rows)
        row.segment = moved[row.segment];
    m_byteCounts.fill(0);
    for (const char byte : std::as_const(text))
        ++m_byteCounts[quint8(byte)];
    m_text = std::move(text);
    m_segments = std::move(segments);
    m_exotic = std::move(exotic);
    m_deadBytes = 0;
    m_lastValid = false;
}

qsizetype DashboardRowTable::rareByteIndex(const QByteArray &needle) {
    qsizetype best = -1;
    qint64 fewest = 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const qint64 count = m_byteCounts[quint8(needle[i])];
        if (best < 0 || count < fewest) {
            best = i;
            fewest = count;
        }
    }
    // Worth it when the byte stops memchr at most once per 200 bytes or so.
    if (needle.size() == 1 || fewest * 200 < qint64(m_text.size()))
        return best;
    return -1;
}

const QVector<quint8> &DashboardRowTable::matches(const QString &loweredQuery) {
    const QByteArray needle = loweredQuery.toUtf8();
    const qsizetype segmentCount = m_segments.size();
    m_lastValid = m_lastValid && m_lastMatches.size() == segmentCount;
    if (m_lastValid && needle == m_lastNeedle)
        return m_lastMatches;
    QVector<quint8> found(segmentCount, 0);
    qsizetype count = 0;
    const char *text = m_text.constData();
    if (m_lastValid && needle.contains(m_lastNeedle) && m_lastMatchCount < segmentCount / 4) {
        // Narrowing: only what the shorter query found can hold the longer one.
        for (qsizetype index = 0; index < segmentCount; ++index) {
            if (!m_lastMatches[index])
                continue;
            const Segment &segment = m_segments[index];
            if (memmem(text + segment.start, segment.length, needle.constData(), size_t(needle.size()))) {
                found[index] = 1;
                ++count;
            }
        }
    } else {
        // One pass over the whole buffer; after a hit the rest of its segment is skipped.
        const char *end = text + m_text.size();
        const char *position = text;
        qsizetype segment = 0;
        const qsizetype rareIndex = rareByteIndex(needle);
        while (position < end) {
            const char *hit = findNeedle(position, end, needle, rareIndex);
            if (!hit)
                break;
            const quint32 offset = quint32(hit - text);
            while (segment + 1 < segmentCount && m_segments[segment + 1].start <= offset)
                ++segment;
            found[segment] = 1;
            ++count;
            position = text + m_segments[segment].start + m_segments[segment].length;
        }
    }
    for (auto it = m_exotic.cbegin(); it != m_exotic.cend(); ++it) {
        const bool hit = std::any_of(it->cbegin(), it->cend(),
                                     [&](const QString &field) { return field.contains(loweredQuery); });
        if (hit && !found[it.key()])
            ++count;
        found[it.key()] = hit ? 1 : 0;
    }
    m_lastNeedle = needle;
    m_lastMatches = std::move(found);
    m_lastMatchCount = count;
    m_lastValid = true;
    return m_lastMatches;
}

DashboardListing DashboardRowTable::list(const KeyFilter &filter, const QString &loweredQuery,
                                         DashboardSortOption sort, const FileSizeFunction &fileSize) {
    DashboardListing listing;
    qint32 wanted = -1;
    if (filter.kind == KeyFilter::Kind::type || filter.kind == KeyFilter::Kind::app) {
        const QHash<QString, qint32> &names = filter.kind == KeyFilter::Kind::type ? m_types : m_apps;
        const auto found = names.constFind(filter.value);
        if (found == names.constEnd())
            return listing;
        wanted = *found;
    }
    const quint8 *matched = loweredQuery.isEmpty() ? nullptr : matches(loweredQuery).constData();
    auto keep = [&](const Row &row) {
        if (matched && !matched[row.segment])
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
            return row.isMember && m_memberships.value(row.key).contains(filter.collection);
        }
        return false;
    };

    QVector<qint32> order;
    order.reserve(filter.kind == KeyFilter::Kind::all && !matched ? m_rows.size() : 1024);
    const qint32 count = qint32(m_rows.size());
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
            if (row.isFile && fileSize) {
                if (const auto onDisk = fileSize(m_filePaths.value(row.key)))
                    size = *onDisk;
            }
            sized.append({size, row.key, index, row.pinned});
        }
        const bool largestFirst = sort == DashboardSortOption::largest;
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
    qint64 bytes = m_rows.capacity() * qint64(sizeof(Row)) + m_text.capacity() +
                   m_segments.capacity() * qint64(sizeof(Segment)) + m_lastMatches.capacity() +
                   m_lastNeedle.capacity();
    for (auto it = m_filePaths.cbegin(); it != m_filePaths.cend(); ++it)
        bytes += 48 + it->size() * 2;
    for (auto it = m_memberships.cbegin(); it != m_memberships.cend(); ++it)
        bytes += 48 + it->size() * qint64(sizeof(QUuid));
    for (auto it = m_exotic.cbegin(); it != m_exotic.cend(); ++it) {
        for (const QString &field : *it)
            bytes += 48 + field.size() * 2;
    }
    return bytes;
}
