#include "model/ItemSearchIndex.h"

#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QtDebug>

#include <malloc.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace {

// Rows read per batch while the index is read: the texts in flight stay small, and each batch is
// little work for the main thread to take in.
constexpr int readBatch = 2048;
// Keys asked of the store per statement when texts are checked there.
constexpr int checkBatch = 400;

// The first start at or after `from` of a needle of two bytes or more: 16 places at a time are
// tested for its first and last bytes together, and only the places holding both are compared.
const char *findByEnds(const char *from, const char *end, const QByteArray &needle) {
    const size_t length = size_t(needle.size());
    const char *stop = end - length + 1; // one past the last possible start
    const char *at = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[qsizetype(length) - 1]);
    for (; at + 16 <= stop; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + length - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask) {
            const int bit = std::countr_zero(mask);
            if (length <= 2 || std::memcmp(at + bit + 1, needle.constData() + 1, length - 2) == 0)
                return at + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < stop; ++at) {
        if (*at == needle[0] && std::memcmp(at, needle.constData(), length) == 0)
            return at;
    }
    return nullptr;
}

// The first place at or after `from` where `needle` occurs, or nullptr. A needle byte that is rare
// in the texts is found by memchr (many GB/s); otherwise by its first and last bytes.
const char *findNeedle(const char *from, const char *end, const QByteArray &needle, qsizetype rareIndex) {
    const size_t length = size_t(needle.size());
    if (from >= end || size_t(end - from) < length)
        return nullptr;
    if (rareIndex < 0)
        return findByEnds(from, end, needle);
    const char rare = needle[rareIndex];
    const char *scan = from + rareIndex;
    const char *lastStart = end - length;
    while (scan < end) {
        const char *found = static_cast<const char *>(memchr(scan, rare, size_t(end - scan)));
        if (!found)
            return nullptr;
        const char *start = found - rareIndex;
        if (start > lastStart)
            return nullptr;
        if (std::memcmp(start, needle.constData(), length) == 0)
            return start;
        scan = found + 1;
    }
    return nullptr;
}

std::optional<QByteArrayView> textView(const SqliteStatement &statement, int column) {
    if (statement.isNull(column))
        return std::nullopt;
    return statement.columnBlobView(column);
}

QString columnOf(const EntityDescription &item, int attribute) {
    return item.attributes[attribute].column;
}

} // namespace

ItemSearchIndex::ItemSearchIndex(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context) {
    m_saved = connect(&context, &ModelContext::didSave, this, &ItemSearchIndex::noteSaved);
    // Rows written outside saves: everything is read again (the store answers meanwhile).
    connect(&context, &ModelContext::rowsChangedOutsideSaves, this, [this](int entity) {
        if (!m_started || entity != Item::entityIndex())
            return;
        clearEntries();
        submit(Job{true, {}});
    });
    // Live rows only: no deletion date and not set aside.
    const EntityDescription &item = context.schema().entities[Item::entityIndex()];
    m_select = QStringLiteral("SELECT Z_PK, %1, %2, %3, %4, %5, %6 FROM %7 WHERE %8 IS NULL AND Z_PK NOT IN "
                              "(SELECT Z_PK FROM %9) AND ")
                   .arg(columnOf(item, Item::Timestamp), columnOf(item, Item::SourceApp),
                        columnOf(item, Item::ContentType), columnOf(item, Item::Note),
                        columnOf(item, Item::ExtractedText), columnOf(item, Item::TextContent), item.table,
                        columnOf(item, Item::DeletedAt), item.setAsideTable());
}

ItemSearchIndex::~ItemSearchIndex() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void ItemSearchIndex::prepare() {
    if (m_started)
        return;
    m_started = true;
    const std::shared_ptr<SqliteDatabase> db = m_context.sharedDatabase();
    m_path = db ? db->path() : QString();
    m_inMemory = m_path.isEmpty() || m_path == QLatin1String(":memory:") || m_context.isReadOnly();
    if (const auto version = m_context.dataVersion())
        m_dataVersion = *version;
    submit(Job{true, {}});
}

bool ItemSearchIndex::isReady() const {
    return m_built && m_dirty.isEmpty() && m_inFlight.isEmpty() && m_jobsOut == 0;
}

bool ItemSearchIndex::waitUntilReady(std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!isReady() && timer.elapsed() < timeout.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return isReady();
}

void ItemSearchIndex::submit(Job job) {
    ++m_jobsOut;
    if (m_inMemory) {
        std::shared_ptr<SqliteDatabase> db = m_context.sharedDatabase();
        runJob(*db, m_select, job, m_budget, m_wholeLimit,
               [this](Result result) { apply(std::move(result)); });
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { workerLoop(); });
    m_wake.notify_all();
}

void ItemSearchIndex::workerLoop() {
    SqliteDatabase db;
    bool opened = false;
    std::optional<StoreError> openError;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!opened) {
            openError = db.open(m_path, SqliteDatabase::OpenMode::ReadOnly);
            if (!openError)
                openError = db.executeScript(QStringLiteral("PRAGMA busy_timeout = 2000;"));
            opened = !openError;
        }
        auto deliver = [this](Result result) {
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)]() mutable { apply(std::move(result)); },
                Qt::QueuedConnection);
        };
        if (!opened) {
            Result failed;
            failed.full = job.full;
            failed.asked = job.keys;
            failed.error = openError;
            deliver(std::move(failed));
            continue;
        }
        runJob(db, m_select, job, m_budget, m_wholeLimit, deliver);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
    }
}

void ItemSearchIndex::runJob(SqliteDatabase &db, const QString &select, const Job &job, qsizetype budget,
                             qsizetype wholeLimit, const std::function<void(Result)> &deliver) {
    auto readRows = [&](SqliteStatement &statement, Result &result, qint64 *lastKey) -> bool {
        for (;;) {
            const SqliteStatement::StepResult step = statement.step();
            if (step == SqliteStatement::StepResult::Done)
                return true;
            if (step != SqliteStatement::StepResult::Row) {
                result.error = statement.error(QStringLiteral("read the search index"));
                return false;
            }
            Row row;
            row.key = statement.columnInt64(0);
            row.time = statement.columnDouble(1);
            ItemSearchDocument::Fields fields;
            fields.sourceApp = textView(statement, 2);
            fields.contentType = textView(statement, 3);
            fields.note = textView(statement, 4);
            fields.extractedText = textView(statement, 5);
            fields.text = textView(statement, 6);
            row.document = ItemSearchDocument::build(fields, budget, wholeLimit);
            ItemSearchDocument &document = row.document;
            if (document.textCut) {
                if (result.unionPairs.isEmpty()) {
                    result.unionPairs.fill(0, ItemSearchDocument::unionBits / 64);
                    result.unionPieces.fill(0, ItemSearchDocument::unionBits / 64);
                }
                for (qsizetype w = 0; w < result.unionPairs.size(); ++w) {
                    result.unionPairs[w] |= document.unionPairs[w];
                    result.unionPieces[w] |= document.unionPieces[w];
                }
                for (int w = 0; w < 4; ++w)
                    result.unionBytes[w] |= document.bytes[w];
                document.unionPairs = {};
                document.unionPieces = {};
            }
            if (lastKey)
                *lastKey = row.key;
            result.rows.append(std::move(row));
        }
    };
    if (job.full) {
        std::optional<StoreError> error;
        SqliteStatement *statement =
            db.cached(select + QStringLiteral("Z_PK > ? ORDER BY Z_PK LIMIT %1").arg(readBatch), &error);
        qint64 lastKey = 0;
        for (;;) {
            Result result;
            result.full = true;
            result.last = false;
            if (!statement) {
                result.error = error;
                result.last = true;
                deliver(std::move(result));
                return;
            }
            bool ok = false;
            {
                SqliteStatementScope scope(statement);
                statement->bindInt64(1, lastKey);
                ok = readRows(*statement, result, &lastKey);
            }
            result.last = !ok || result.rows.size() < readBatch;
            const bool last = result.last;
            deliver(std::move(result));
            if (last)
                return;
        }
    }
    Result result;
    result.asked = job.keys;
    for (qsizetype start = 0; start < job.keys.size(); start += checkBatch) {
        QStringList keys;
        for (qsizetype i = start; i < std::min<qsizetype>(job.keys.size(), start + checkBatch); ++i)
            keys << QString::number(job.keys[i]);
        std::optional<StoreError> error;
        SqliteStatement *statement =
            db.cached(select + QStringLiteral("Z_PK IN (SELECT value FROM json_each(?))"), &error);
        if (!statement) {
            result.error = error;
            break;
        }
        SqliteStatementScope scope(statement);
        statement->bindText(1, QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']'));
        if (!readRows(*statement, result, nullptr))
            break;
    }
    deliver(std::move(result));
}

void ItemSearchIndex::apply(Result result) {
    if (result.error) {
        // The index cannot be read: searches go on being answered by the store.
        qWarning().noquote()
            << QStringLiteral("The search index could not be read: %1").arg(result.error->description());
        if (result.last)
            --m_jobsOut;
        return;
    }
    for (qint64 key : std::as_const(result.asked)) {
        removeKey(key);
        m_inFlight.remove(key);
    }
    if (!result.unionPairs.isEmpty()) {
        if (m_unionPairs.isEmpty()) {
            m_unionPairs.fill(0, result.unionPairs.size());
            m_unionPieces.fill(0, result.unionPieces.size());
        }
        for (qsizetype w = 0; w < m_unionPairs.size(); ++w) {
            m_unionPairs[w] |= result.unionPairs[w];
            m_unionPieces[w] |= result.unionPieces[w];
        }
    }
    for (int w = 0; w < 4; ++w)
        m_unionBytes[w] |= result.unionBytes[w];
    QVector<qint32> added;
    added.reserve(result.rows.size());
    for (const Row &row : std::as_const(result.rows)) {
        removeKey(row.key);
        added.append(add(row));
    }
    updateOrder(added);
    compactIfWasteful();
    if (result.last) {
        --m_jobsOut;
        if (result.full) {
            m_built = true;
            // Gives back the spare room of the growing arrays.
            m_text.squeeze();
            m_segments.squeeze();
            m_tails.squeeze();
            m_pairs.squeeze();
            m_filters.squeeze();
            m_folded.squeeze();
            m_foldedSegments.squeeze();
            // Reading freed the texts it went through in the worker's own heap: hand the free
            // memory back to the system rather than keep it resident.
            malloc_trim(0);
        }
        sendDirty();
    }
    if (m_built)
        Q_EMIT changed();
}

void ItemSearchIndex::noteSaved(const ModelChanges &changes) {
    if (!m_started)
        return;
    const int items = Item::entityIndex();
    bool any = false;
    for (const QVector<ModelChanges::Entry> *list : {&changes.inserted, &changes.updated, &changes.deleted}) {
        for (const ModelChanges::Entry &entry : *list) {
            if (entry.entity != items)
                continue;
            any = true;
            // Keys are never used again: a deleted row is gone for good.
            if (list == &changes.deleted) {
                removeKey(entry.key);
                m_dirty.remove(entry.key);
                continue;
            }
            m_dirty.insert(entry.key);
        }
    }
    // Rows another connection wrote come to this context as insertions; any other change behind
    // its back (a newer version with no insertion announced) means reading everything again.
    if (const auto version = m_context.dataVersion()) {
        if (*version != m_dataVersion) {
            const bool explained =
                !changes.inserted.isEmpty() && changes.updated.isEmpty() && changes.deleted.isEmpty();
            m_dataVersion = *version;
            if (!explained && m_built) {
                // Read everything again; the store answers meanwhile.
                clearEntries();
                submit(Job{true, {}});
                return;
            }
        }
    }
    if (any) {
        if (!changes.deleted.isEmpty())
            updateOrder({});
        sendDirty();
    }
}

void ItemSearchIndex::sendDirty() {
    // One job at a time: what is saved while it runs is read by the next one.
    if (!m_built || m_jobsOut > 0 || m_dirty.isEmpty())
        return;
    QVector<qint64> keys;
    keys.reserve(m_dirty.size());
    for (qint64 key : std::as_const(m_dirty)) {
        keys.append(key);
        m_inFlight.insert(key);
    }
    m_dirty.clear();
    submit(Job{false, std::move(keys)});
}

void ItemSearchIndex::clearEntries() {
    m_built = false;
    m_dirty.clear();
    m_inFlight.clear();
    m_text.clear();
    m_segments.clear();
    m_order.clear();
    m_keyToSegment.clear();
    m_tails.clear();
    m_pairs.clear();
    m_filters.clear();
    m_foldedSegments.clear();
    m_folded.clear();
    m_byteCounts.fill(0);
    m_deadBytes = 0;
    m_unionPairs.clear();
    m_unionPieces.clear();
    m_unionBytes.fill(0);
}

bool ItemSearchIndex::anyTailMayHold(const QByteArray &needle) const {
    if (m_unionPairs.isEmpty())
        return false; // no text is cut
    const auto *at = reinterpret_cast<const unsigned char *>(needle.constData());
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (!((m_unionBytes[at[i] >> 6] >> (at[i] & 63)) & 1))
            return false;
    }
    return ItemSearchDocument::unionMayHold(needle, m_unionPairs.constData(), m_unionPieces.constData());
}

void ItemSearchIndex::removeKey(qint64 key) {
    const auto found = m_keyToSegment.constFind(key);
    if (found == m_keyToSegment.constEnd())
        return;
    Segment &segment = m_segments[*found];
    segment.live = false;
    m_deadBytes += segment.length;
    m_keyToSegment.erase(found);
}

qint32 ItemSearchIndex::add(const Row &row) {
    const ItemSearchDocument &document = row.document;
    Segment segment{};
    segment.key = row.key;
    segment.time = row.time;
    segment.offset = quint32(m_text.size());
    segment.length = quint32(document.lowered.size());
    segment.appEnd = quint32(document.appEnd);
    segment.textStart = quint32(document.textStart);
    segment.live = true;
    segment.textCut = document.textCut;
    segment.otherCut = document.otherCut;
    segment.tail = -1;
    segment.folded = -1;
    m_text += document.lowered;
    for (const char byte : document.lowered)
        ++m_byteCounts[quint8(byte)];
    if (document.textCut) {
        Tail tail{};
        tail.bytes = document.bytes;
        tail.pairOffset = quint32(m_pairs.size());
        tail.pairCount = quint32(document.pairs.size());
        tail.filterOffset = quint32(m_filters.size());
        tail.filterWords = quint32(document.filter.size());
        tail.pairsInFilter = document.pairsInFilter;
        m_pairs += document.pairs;
        m_filters += document.filter;
        segment.tail = qint32(m_tails.size());
        m_tails.append(tail);
    }
    if (!document.folded.isEmpty()) {
        segment.folded = qint32(m_foldedSegments.size());
        m_foldedSegments.append(
            {quint32(m_folded.size()), quint32(document.folded.size()), document.foldedCut});
        m_folded += document.folded;
    }
    const qint32 index = qint32(m_segments.size());
    m_keyToSegment.insert(row.key, index);
    m_segments.append(segment);
    return index;
}

bool ItemSearchIndex::before(qint32 a, qint32 b) const {
    const Segment &x = m_segments[a];
    const Segment &y = m_segments[b];
    return x.time < y.time || (x.time == y.time && x.key > y.key);
}

void ItemSearchIndex::updateOrder(QVector<qint32> added) {
    // Linear in the number of items: the removed ones leave, the added ones are merged in.
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                 [this](qint32 index) { return !m_segments[index].live; }),
                  m_order.end());
    if (added.isEmpty())
        return;
    std::sort(added.begin(), added.end(), [this](qint32 a, qint32 b) { return before(a, b); });
    const qsizetype middle = m_order.size();
    m_order += added;
    std::inplace_merge(m_order.begin(), m_order.begin() + middle, m_order.end(),
                       [this](qint32 a, qint32 b) { return before(a, b); });
}

void ItemSearchIndex::compactIfWasteful() {
    if (m_deadBytes < 4 * 1024 * 1024 || m_deadBytes < m_text.size() / 2)
        return;
    QByteArray text;
    QVector<Segment> segments;
    QVector<Tail> tails;
    QVector<quint16> pairs;
    QVector<quint64> filters;
    QVector<FoldedSegment> foldedSegments;
    QByteArray folded;
    text.reserve(m_text.size() - m_deadBytes);
    m_keyToSegment.clear();
    m_byteCounts.fill(0);
    for (const Segment &old : std::as_const(m_segments)) {
        if (!old.live)
            continue;
        Segment segment = old;
        segment.offset = quint32(text.size());
        text.append(m_text.constData() + old.offset, old.length);
        if (old.tail >= 0) {
            Tail tail = m_tails[old.tail];
            tail.pairOffset = quint32(pairs.size());
            pairs.append(m_pairs.mid(m_tails[old.tail].pairOffset, m_tails[old.tail].pairCount));
            tail.filterOffset = quint32(filters.size());
            filters.append(m_filters.mid(m_tails[old.tail].filterOffset, m_tails[old.tail].filterWords));
            segment.tail = qint32(tails.size());
            tails.append(tail);
        }
        if (old.folded >= 0) {
            FoldedSegment kept = m_foldedSegments[old.folded];
            kept.offset = quint32(folded.size());
            folded.append(m_folded.constData() + m_foldedSegments[old.folded].offset, kept.length);
            segment.folded = qint32(foldedSegments.size());
            foldedSegments.append(kept);
        }
        m_keyToSegment.insert(segment.key, qint32(segments.size()));
        segments.append(segment);
    }
    for (const char byte : std::as_const(text))
        ++m_byteCounts[quint8(byte)];
    m_text = std::move(text);
    m_segments = std::move(segments);
    m_tails = std::move(tails);
    m_pairs = std::move(pairs);
    m_filters = std::move(filters);
    m_foldedSegments = std::move(foldedSegments);
    m_folded = std::move(folded);
    m_deadBytes = 0;
    // The segments moved: the order is made again from them.
    QVector<qint32> all(m_segments.size());
    std::iota(all.begin(), all.end(), 0);
    m_order.clear();
    updateOrder(std::move(all));
}

qsizetype ItemSearchIndex::rareByteIndex(const QByteArray &needle) const {
    qsizetype best = -1;
    qint64 fewest = 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const qint64 count = m_byteCounts[quint8(needle[i])];
        if (best < 0 || count < fewest) {
            best = i;
            fewest = count;
        }
    }
    // Worth it when the byte stops memchr at most once per 2,000 bytes or so.
    if (needle.size() == 1 || fewest * 2000 < qint64(m_text.size()))
        return best;
    return -1;
}

namespace {

const QVector<int> &dashboardFields() {
    static const QVector<int> fields{Item::TextContent, Item::SourceApp, Item::Note, Item::ExtractedText,
                                     Item::ContentType};
    return fields;
}

const QVector<int> &panelFields() {
    static const QVector<int> fields{Item::TextContent, Item::SourceApp};
    return fields;
}

Predicate searchPredicate(const QString &query, bool lowercased) {
    return Predicate::isNull(Item::DeletedAt) &&
           (lowercased ? Predicate::containsLowercasedText(dashboardFields(), query)
                       : Predicate::containsText(panelFields(), query));
}

} // namespace

StoreResult<QSet<qint64>> ItemSearchIndex::checkInStore(const QVector<qint64> &keys, const QString &query,
                                                        bool lowercased) {
    QSet<qint64> found;
    for (qsizetype start = 0; start < keys.size(); start += checkBatch) {
        FetchRequest request;
        request.entity = Item::entityIndex();
        request.predicate =
            Predicate::keyIn(keys.mid(start, checkBatch)) && searchPredicate(query, lowercased);
        auto rows = m_context.fetchValues(request, {});
        if (!rows)
            return rows.error();
        for (qint64 key : std::as_const(rows->keys))
            found.insert(key);
    }
    m_lastStoreChecks += keys.size();
    return found;
}

StoreResult<QVector<QPair<qint64, double>>> ItemSearchIndex::unsettledMatches(const QString &query,
                                                                              bool lowercased) {
    QVector<QPair<qint64, double>> matches;
    QVector<qint64> keys(m_dirty.cbegin(), m_dirty.cend());
    keys += QVector<qint64>(m_inFlight.cbegin(), m_inFlight.cend());
    if (keys.isEmpty())
        return matches;
    FetchRequest request;
    request.entity = Item::entityIndex();
    request.predicate = Predicate::keyIn(keys) && searchPredicate(query, lowercased);
    auto rows = m_context.fetchValues(request, {{Item::Timestamp, FetchedColumn::Kind::Stored}});
    if (!rows)
        return rows.error();
    for (qsizetype row = 0; row < rows->size(); ++row)
        matches.append({rows->keys[row], rows->value(row, 0).toDouble()});
    m_lastStoreChecks += keys.size();
    return matches;
}

ItemSearchIndex::Verdict ItemSearchIndex::dashboardTail(const Segment &segment,
                                                        const QByteArray &needle) const {
    if (segment.textCut) {
        const Tail &tail = m_tails[segment.tail];
        switch (ItemSearchDocument::textHolds(needle, tail.bytes, m_pairs.constData() + tail.pairOffset,
                                              tail.pairCount, tail.pairsInFilter,
                                              m_filters.constData() + tail.filterOffset, tail.filterWords)) {
        case ItemSearchDocument::TailAnswer::present:
            return Verdict::yes;
        case ItemSearchDocument::TailAnswer::unknown:
            return Verdict::check;
        case ItemSearchDocument::TailAnswer::absent:
            break;
        }
    }
    return segment.otherCut ? Verdict::check : Verdict::no;
}

std::optional<StoreResult<QVector<qint64>>> ItemSearchIndex::lowercasedMatches(const QString &loweredQuery) {
    if (!m_built || m_dirty.size() + m_inFlight.size() > maximumUnsettled)
        return std::nullopt;
    m_lastStoreChecks = 0;
    const QByteArray needle = loweredQuery.toUtf8();
    QVector<qint64> keys;
    const qsizetype count = m_segments.size();
    const QVector<quint8> found = scanKeptTexts(needle, rareByteIndex(needle), false);
    QVector<qint64> check;
    const bool unsettled = !m_dirty.isEmpty() || !m_inFlight.isEmpty();
    const bool tailsMayHold = anyTailMayHold(needle);
    for (qint32 index = 0; index < count; ++index) {
        const Segment &s = m_segments[index];
        if (!s.live || (unsettled && isUnsettled(s.key)))
            continue;
        if (found[index]) {
            keys.append(s.key);
            continue;
        }
        if (!s.textCut && !s.otherCut)
            continue;
        Verdict verdict = Verdict::no;
        if (s.textCut && !tailsMayHold)
            verdict = s.otherCut ? Verdict::check : Verdict::no;
        else
            verdict = dashboardTail(s, needle);
        switch (verdict) {
        case Verdict::yes:
            keys.append(s.key);
            break;
        case Verdict::check:
            check.append(s.key);
            break;
        case Verdict::no:
            break;
        }
    }
    if (unsettled) {
        auto fresh = unsettledMatches(loweredQuery, true);
        if (!fresh)
            return StoreResult<QVector<qint64>>(fresh.error());
        for (const auto &[key, time] : std::as_const(*fresh))
            keys.append(key);
    }
    if (!check.isEmpty()) {
        auto checked = checkInStore(check, loweredQuery, true);
        if (!checked)
            return StoreResult<QVector<qint64>>(checked.error());
        for (qint64 key : std::as_const(*checked))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    return StoreResult<QVector<qint64>>(keys);
}

QVector<quint8> ItemSearchIndex::scanKeptTexts(const QByteArray &needle, qsizetype rareIndex,
                                               bool panelFields) const {
    const qsizetype count = m_segments.size();
    QVector<quint8> found(count, 0);
    // One pass over the kept texts; after a hit the rest of its segment is skipped.
    const char *text = m_text.constData();
    const char *end = text + m_text.size();
    const char *position = text;
    qsizetype segment = 0;
    while (position < end) {
        const char *hit = findNeedle(position, end, needle, rareIndex);
        if (!hit)
            break;
        const quint32 offset = quint32(hit - text);
        while (segment + 1 < count && m_segments[segment + 1].offset <= offset)
            ++segment;
        const Segment &s = m_segments[segment];
        const quint32 inside = offset - s.offset;
        if (panelFields && inside >= s.appEnd && inside < s.textStart) {
            // In a field the panel does not search: the text may still hold it.
            position = text + s.offset + s.textStart;
            continue;
        }
        found[segment] = 1;
        position = text + s.offset + s.length;
    }
    return found;
}

ItemSearchIndex::Verdict ItemSearchIndex::panelVerdict(const Segment &segment, const QByteArray &needle,
                                                       qsizetype rareIndex, bool tailsMayHold) const {
    if (segment.folded >= 0) {
        const FoldedSegment &folded = m_foldedSegments[segment.folded];
        const char *start = m_folded.constData() + folded.offset;
        if (findNeedle(start, start + folded.length, needle, rareIndex))
            return Verdict::yes;
        return folded.cut ? Verdict::check : Verdict::no;
    }
    // The source app's field, then the text's; the fields between are not searched here.
    const char *start = m_text.constData() + segment.offset;
    if (findNeedle(start, start + segment.appEnd, needle, rareIndex) ||
        findNeedle(start + segment.textStart, start + segment.length, needle, rareIndex))
        return Verdict::yes;
    return panelTail(segment, needle, tailsMayHold);
}

ItemSearchIndex::Verdict ItemSearchIndex::panelTail(const Segment &segment, const QByteArray &needle,
                                                    bool tailsMayHold) const {
    if (segment.folded >= 0)
        return m_foldedSegments[segment.folded].cut ? Verdict::check : Verdict::no;
    if (!segment.textCut || !tailsMayHold)
        return Verdict::no;
    const Tail &tail = m_tails[segment.tail];
    switch (ItemSearchDocument::textHolds(needle, tail.bytes, m_pairs.constData() + tail.pairOffset,
                                          tail.pairCount, tail.pairsInFilter,
                                          m_filters.constData() + tail.filterOffset, tail.filterWords)) {
    case ItemSearchDocument::TailAnswer::present:
        return Verdict::yes;
    case ItemSearchDocument::TailAnswer::unknown:
        return Verdict::check;
    case ItemSearchDocument::TailAnswer::absent:
        break;
    }
    return Verdict::no;
}

std::optional<StoreResult<QVector<qint64>>> ItemSearchIndex::newestFoldedMatches(const QString &needleText,
                                                                                 int limit) {
    if (!m_built || m_dirty.size() + m_inFlight.size() > maximumUnsettled)
        return std::nullopt;
    m_lastStoreChecks = 0;
    QVector<qint64> keys;
    if (limit < 1)
        return StoreResult<QVector<qint64>>(keys);
    // Case-insensitive comparison folds both sides; the source app and text of the items whose
    // folding differs from lower-casing are kept folded as well.
    const QByteArray needle = needleText.toCaseFolded().toUtf8();
    const qsizetype rareIndex = needle.isEmpty() ? -1 : rareByteIndex(needle);
    const bool tailsMayHold = !needle.isEmpty() && anyTailMayHold(needle);
    struct Found {
        qint32 index;
        bool sure;
    };
    QVector<Found> found;
    QVector<qint32> pending;
    qsizetype sure = 0;
    auto settle = [&]() -> std::optional<StoreError> {
        if (pending.isEmpty())
            return std::nullopt;
        QVector<qint64> keys;
        for (qint32 index : std::as_const(pending))
            keys.append(m_segments[index].key);
        auto checked = checkInStore(keys, needleText, false);
        if (!checked)
            return checked.error();
        pending.clear();
        QVector<Found> kept;
        kept.reserve(found.size());
        for (const Found &f : std::as_const(found)) {
            if (f.sure || checked->contains(m_segments[f.index].key))
                kept.append({f.index, true});
        }
        found = std::move(kept);
        sure = found.size();
        return std::nullopt;
    };
    const bool unsettled = !m_dirty.isEmpty() || !m_inFlight.isEmpty();
    // The newest items one by one (a search with many matches stops soon), the rest through one
    // pass over the kept texts.
    QVector<quint8> scanned;
    for (qsizetype i = m_order.size() - 1, walked = 0; i >= 0 && sure < limit; --i, ++walked) {
        const qint32 index = m_order[i];
        if (unsettled && isUnsettled(m_segments[index].key))
            continue;
        if (walked == panelWalk && !needle.isEmpty())
            scanned = scanKeptTexts(needle, rareIndex, true);
        Verdict verdict = Verdict::yes;
        if (!needle.isEmpty()) {
            const Segment &segment = m_segments[index];
            if (scanned.isEmpty() || segment.folded >= 0)
                verdict = panelVerdict(segment, needle, rareIndex, tailsMayHold);
            else
                verdict = scanned[index] ? Verdict::yes : panelTail(segment, needle, tailsMayHold);
        }
        if (verdict == Verdict::no)
            continue;
        found.append({index, verdict == Verdict::yes});
        if (verdict == Verdict::yes)
            ++sure;
        else
            pending.append(index);
        if (pending.size() >= 64) {
            if (auto error = settle())
                return StoreResult<QVector<qint64>>(*error);
        }
    }
    if (auto error = settle())
        return StoreResult<QVector<qint64>>(*error);
    QVector<QPair<qint64, double>> merged;
    for (qsizetype i = 0; i < found.size() && i < limit; ++i)
        merged.append({m_segments[found[i].index].key, m_segments[found[i].index].time});
    if (unsettled) {
        auto fresh = unsettledMatches(needleText, false);
        if (!fresh)
            return StoreResult<QVector<qint64>>(fresh.error());
        merged += *fresh;
        // Newest first, equal times in storing order.
        std::stable_sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) {
            return a.second > b.second || (a.second == b.second && a.first < b.first);
        });
    }
    for (qsizetype i = 0; i < merged.size() && keys.size() < limit; ++i)
        keys.append(merged[i].first);
    return StoreResult<QVector<qint64>>(keys);
}

qint64 ItemSearchIndex::memoryBytes() const {
    return m_text.capacity() + m_segments.capacity() * qint64(sizeof(Segment)) +
           m_order.capacity() * qint64(sizeof(qint32)) + m_keyToSegment.size() * 32 +
           m_tails.capacity() * qint64(sizeof(Tail)) + m_pairs.capacity() * 2 + m_filters.capacity() * 8 +
           m_foldedSegments.capacity() * qint64(sizeof(FoldedSegment)) + m_folded.capacity();
}
