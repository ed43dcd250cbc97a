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

#include <algorithm>
#include <numeric>

namespace {

// Rows read per batch while the index is read: the texts in flight stay small, and each batch is
// little work for the main thread to take in.
constexpr int readBatch = 2048;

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
    // Rows another connection wrote come to this context as insertions, and rows the store writer
    // purged as deletions it vouches for; any other change behind its back (a newer version with no insertion
    // announced) means reading everything again.
    if (const auto version = m_context.dataVersion()) {
        if (*version != m_dataVersion) {
            const bool explained =
                changes.explainsNewerVersion ||
                (!changes.inserted.isEmpty() && changes.updated.isEmpty() && changes.deleted.isEmpty());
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

qint64 ItemSearchIndex::memoryBytes() const {
    return m_text.capacity() + m_segments.capacity() * qint64(sizeof(Segment)) +
           m_order.capacity() * qint64(sizeof(qint32)) + m_keyToSegment.size() * 32 +
           m_tails.capacity() * qint64(sizeof(Tail)) + m_pairs.capacity() * 2 + m_filters.capacity() * 8 +
           m_foldedSegments.capacity() * qint64(sizeof(FoldedSegment)) + m_folded.capacity();
}
