/*
 * Keeps a searchable copy of the live items in memory and follows the saves of the model context.
 * A whole read goes through the items in batches; each batch is turned into documents, packed into
 * text blocks and handed to apply, which alone adds entries. Keys saved meanwhile gather in
 * m_dirty and are read again in one later job. Segments are only appended: a replaced or deleted
 * item's segment is marked dead, leaves the sorted order, and its bytes stay until compaction.
 * Indexes into the segments and blocks therefore hold only until the next compaction or clearing.
 */
#include "model/ItemSearchIndex.h"

#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContext.h"
#include "platform/system/WorkerPools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtDebug>

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

// Rows read per batch while the index is read: the texts in flight stay small, and each batch is
// little work for the main thread to take in.
constexpr int readBatch = 2048;

QString columnOf(const EntityDescription &item, int attribute) {
    return item.attributes[attribute].column;
}

} // namespace

// The worker's own connection, opened by its first job and kept for the later ones. After a failed
// try `opened` stays false, so the next job tries again.
struct ItemSearchIndex::WorkerConnection {
    SqliteDatabase db;
    bool opened = false;
    std::optional<StoreError> openError;
};

// Only connects and composes the statements; nothing is read before prepare.
ItemSearchIndex::ItemSearchIndex(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_workerConnection(std::make_unique<WorkerConnection>()) {
    m_saved = connect(&context, &ModelContext::didSave, this, &ItemSearchIndex::noteSaved);
    // Live rows only: no deletion date and not set aside.
    const EntityDescription &item = context.schema().entities[Item::entityIndex()];
    // The statement ends in AND, so each use must add a condition. The order of the columns is a
    // contract: key, time, then the five fields in the order in which documents() assigns them.
    m_select = QStringLiteral("SELECT Z_PK, %1, %2, %3, %4, %5, %6 FROM %7 WHERE %8 IS NULL AND Z_PK NOT IN "
                              "(SELECT Z_PK FROM %9) AND ")
                   .arg(columnOf(item, Item::Timestamp), columnOf(item, Item::SourceApp),
                        columnOf(item, Item::ContentType), columnOf(item, Item::Note),
                        columnOf(item, Item::ExtractedText), columnOf(item, Item::TextContent), item.table,
                        columnOf(item, Item::DeletedAt), item.setAsideTable());
    // Pinned items head a dashboard list whatever their age: the whole read begins with their keys
    // (read along the time index, which holds every column asked for here).
    m_pinned =
        QStringLiteral("SELECT Z_PK FROM %1 WHERE %2 = 1 AND %3 IS NULL AND Z_PK NOT IN (SELECT Z_PK FROM "
                       "%4) ORDER BY %5 DESC")
            .arg(item.table, columnOf(item, Item::IsPinned), columnOf(item, Item::DeletedAt),
                 item.setAsideTable(), columnOf(item, Item::Timestamp));
    // The whole read goes from the newest item to the oldest (on the time index), so that what is
    // read at any moment is every item from some time on: enough to list a search's newest
    // matches while the rest is still being read.
    m_newestFirst = m_select + QStringLiteral("(%1 < ?1 OR (%1 = ?1 AND Z_PK < ?2)) ORDER BY %1 DESC, Z_PK "
                                              "DESC LIMIT %2")
                                   .arg(columnOf(item, Item::Timestamp))
                                   .arg(readBatch);
}

// Jobs not started are dropped; the one reading ends after its current batch, which is dropped.
ItemSearchIndex::~ItemSearchIndex() {
    {
        // Set under the mutex, so that a read that has just tested the flag and is about to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(m_readMutex);
        m_stopping = true;
    }
    // A paused read sleeps on this condition, so it has to be woken before the worker is stopped.
    m_readWake.notify_all();
    m_worker.stop();
}

void ItemSearchIndex::prepare() {
    // Later calls do nothing, so the first whole read is asked for once.
    if (m_started)
        return;
    m_started = true;
    const std::shared_ptr<SqliteDatabase> db = m_context.sharedDatabase();
    m_path = db ? db->path() : QString();
    // In these cases submit reads through the context's own connection instead of having the
    // worker open one by path.
    m_inMemory = m_path.isEmpty() || m_path == QLatin1String(":memory:") || m_context.isReadOnly();
    // Noted before the read begins, so that noteSaved can recognise a version that came after it.
    if (const auto version = m_context.dataVersion())
        m_dataVersion = *version;
    submit(Job{true, {}});
}

// True only when the index has caught up: the whole read is in, no saved key waits and no job is
// out.
bool ItemSearchIndex::isReady() const {
    return m_built && m_dirty.isEmpty() && m_inFlight.isEmpty() && m_jobsOut == 0;
}

bool ItemSearchIndex::waitUntilReady(std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // Results of the worker are taken in on this object's thread, so the wait has to keep
    // processing events. Other handlers can run meanwhile and change state that the caller relies
    // on.
    while (!isReady() && timer.elapsed() < timeout.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return isReady();
}

void ItemSearchIndex::submit(Job job) {
    // Counted down in apply by the result marked as last, so a job has to deliver exactly one of
    // those unless the index is stopping.
    ++m_jobsOut;
    if (m_inMemory) {
        std::shared_ptr<SqliteDatabase> db = m_context.sharedDatabase();
        // At once on the main thread: the quicker compression.
        runJob(
            *db, {m_select, m_newestFirst, m_pinned}, job, m_budget, m_wholeLimit,
            ItemSearchTextBlock::Effort::fast, [this](Result result) { apply(std::move(result)); },
            [] { return true; });
        return;
    }
    // Each batch comes back as it is read; nothing is left to tell once the job is done.
    m_worker.run(
        this, [this, job = std::move(job)](const OwnerMailbox &toIndex) { readOnWorker(job, toIndex); },
        [] {});
}

// Takes effect between two batches of a whole read: a batch already begun is finished, and a read
// of changed keys does not look at the flag.
void ItemSearchIndex::setReadPaused(bool paused) {
    {
        std::lock_guard lock(m_readMutex);
        m_readPaused = paused;
    }
    m_readWake.notify_all();
}

void ItemSearchIndex::readOnWorker(const Job &job, const OwnerMailbox &toIndex) {
    WorkerConnection &connection = *m_workerConnection;
    if (!connection.opened) {
        connection.openError = connection.db.open(m_path, SqliteDatabase::OpenMode::ReadOnly);
        // Another connection's lock is waited for up to 2 seconds rather than failing at once; a
        // negative cache size counts KiB, so this is 512 KiB.
        if (!connection.openError)
            // The texts are read once, in time order: a small page cache serves that, and keeps no
            // megabytes of pages resident after the read.
            connection.openError = connection.db.executeScript(
                QStringLiteral("PRAGMA busy_timeout = 2000; PRAGMA cache_size = -512;"));
        connection.opened = !connection.openError;
    }
    // Each result is moved through to apply, so a batch of documents is not copied on its way.
    auto deliver = [this, &toIndex](Result result) {
        toIndex.deliver([this, result = std::move(result)]() mutable { apply(std::move(result)); });
    };
    if (!connection.opened) {
        Result failed;
        failed.full = job.full;
        failed.asked = job.keys;
        failed.error = connection.openError;
        deliver(std::move(failed));
        return;
    }
    // Between two batches of the whole read: held while paused, ended when the index goes.
    auto proceed = [this] {
        std::unique_lock lock(m_readMutex);
        // Stopping counts for more than the pause, otherwise a paused read would never end.
        m_readWake.wait(lock, [this] { return m_stopping || !m_readPaused; });
        return !m_stopping;
    };
    runJob(connection.db, {m_select, m_newestFirst, m_pinned}, job, m_budget, m_wholeLimit,
           ItemSearchTextBlock::Effort::compact, deliver, proceed);
}

// Joins the lower-cased texts of consecutive rows into runs of about targetBytes and makes each
// run a block. A row notes its place: two rows of 100 and 50 bytes get offsets 0 and 100 in the
// same block. Rows are not reordered, which apply needs to find the rows of a block side by side.
void ItemSearchIndex::pack(Result &result, ItemSearchTextBlock::Effort effort) {
    QList<QByteArray> runs;
    QByteArray run;
    qsizetype first = 0;
    // `end` is the row after the run. A run without rows is not sealed, so the last call adds
    // nothing when the previous run ended exactly at the last row.
    auto seal = [&](qsizetype end) {
        if (end == first)
            return;
        runs.append(run);
        run.clear();
        first = end;
    };
    for (qsizetype i = 0; i < result.rows.size(); ++i) {
        Row &row = result.rows[i];
        QByteArray &lowered = row.document.lowered;
        // Counted while the bytes are still at hand uncompressed; apply adds the counts to those
        // of the index.
        for (const char byte : std::as_const(lowered))
            ++result.byteCounts[quint8(byte)];
        // The number counts within this result only; addBlock replaces it with the position in
        // m_blocks.
        row.block = qint32(runs.size());
        row.offset = quint32(run.size());
        row.length = quint32(lowered.size());
        run += lowered;
        // Freed as soon as it is in the run, so that the batch is not held twice; row.length keeps
        // the size.
        lowered = QByteArray();
        // Tested after a whole row was added: a run can pass the target by part of its last row,
        // but no row is split over two blocks.
        if (run.size() >= ItemSearchTextBlock::targetBytes)
            seal(i + 1);
    }
    seal(result.rows.size());
    // The blocks are compressed side by side: the tighter compression takes about 20 ms a block.
    result.blocks = WorkerPools::parts().mapped(
        runs, [effort](const QByteArray &raw) { return ItemSearchTextBlock::pack(raw, effort); });
}

// Works only on its arguments and touches no member, so it can run on the worker as well as on the
// main thread. A whole read delivers one result per batch, a read of keys a single result for all
// of them.
void ItemSearchIndex::runJob(SqliteDatabase &db, const Statements &statements, const Job &job,
                             qsizetype budget, qsizetype wholeLimit, ItemSearchTextBlock::Effort effort,
                             const std::function<void(Result)> &deliver,
                             const std::function<bool()> &proceed) {
    // Rows are copied out of the statement a batch at a time, then made into documents.
    auto readRows = [](SqliteStatement &statement, QVector<RawRow> &rows,
                       std::optional<StoreError> &error) -> bool {
        for (;;) {
            const SqliteStatement::StepResult step = statement.step();
            if (step == SqliteStatement::StepResult::Done)
                return true;
            if (step != SqliteStatement::StepResult::Row) {
                error = statement.error(QStringLiteral("read the search index"));
                return false;
            }
            RawRow row;
            row.key = statement.columnInt64(0);
            row.time = statement.columnDouble(1);
            for (int field = 0; field < int(row.fields.size()); ++field) {
                // Columns 0 and 1 are the key and the time. A NULL leaves the field unset, which
                // keeps absent apart from empty. The bytes are copied because SQLite's column
                // memory lasts only until the next step.
                if (!statement.isNull(field + 2))
                    row.fields[field] = statement.columnBlobView(field + 2).toByteArray();
            }
            rows.append(std::move(row));
        }
    };
    auto process = [budget, wholeLimit, effort](QVector<RawRow> raw, Result result) {
        documents(raw, result, budget, wholeLimit);
        pack(result, effort);
        return result;
    };
    if (job.full) {
        std::optional<StoreError> error;
        QVector<qint64> pinned;
        if (SqliteStatement *keys = db.cached(statements.pinned, &error)) {
            SqliteStatementScope scope(keys);
            for (;;) {
                const SqliteStatement::StepResult step = keys->step();
                if (step == SqliteStatement::StepResult::Row) {
                    pinned.append(keys->columnInt64(0));
                    continue;
                }
                if (step != SqliteStatement::StepResult::Done)
                    error = keys->error(QStringLiteral("read the search index"));
                break;
            }
        }
        // A failure in reading the pinned keys ends the job here too, before any item is read.
        SqliteStatement *statement = error ? nullptr : db.cached(statements.newestFirst, &error);
        if (!statement) {
            Result failed;
            failed.full = true;
            failed.error = error;
            deliver(std::move(failed));
            return;
        }
        // Any finite time lies below this start, so the first batch begins at the newest item with
        // the same statement as the later ones.
        double lastTime = std::numeric_limits<double>::infinity();
        qint64 lastKey = std::numeric_limits<qint64>::max();
        for (;;) {
            QVector<RawRow> raw;
            raw.reserve(readBatch);
            bool ok = false;
            {
                // The scope closes before the documents are made and before proceed can hold the
                // read, so the statement is not in use during a pause.
                SqliteStatementScope scope(statement);
                statement->bindDouble(1, lastTime);
                statement->bindInt64(2, lastKey);
                ok = readRows(*statement, raw, error);
            }
            // The last row is where the next batch goes on; an empty batch leaves the place as it
            // was.
            if (!raw.isEmpty()) {
                lastTime = raw.last().time;
                lastKey = raw.last().key;
            }
            Result result;
            result.full = true;
            // The first batch takes the pinned keys along and leaves the list empty for the
            // following ones.
            result.pinned = std::exchange(pinned, {});
            // A batch that is not full is the end. With exactly 4096 items two full batches are
            // followed by an empty third one, which carries the mark.
            result.last = !ok || raw.size() < readBatch;
            if (!ok)
                result.error = error;
            // Read before the result is moved away in the next statement.
            const bool last = result.last;
            deliver(process(std::move(raw), std::move(result)));
            // When proceed says no, the read ends without a result marked last, which happens only
            // while the index is being destroyed.
            if (last || !proceed())
                return;
        }
    }
    QVector<RawRow> raw;
    std::optional<StoreError> error;
    for (qsizetype start = 0; start < job.keys.size(); start += checkBatch) {
        QStringList keys;
        for (qsizetype i = start; i < std::min<qsizetype>(job.keys.size(), start + checkBatch); ++i)
            keys << QString::number(job.keys[i]);
        // The keys travel as one JSON array, such as [3,17], in a single parameter. The SQL is
        // thus the same for any number of keys, and the cached statement serves each round.
        SqliteStatement *statement =
            db.cached(statements.select + QStringLiteral("Z_PK IN (SELECT value FROM json_each(?))"), &error);
        if (!statement)
            break;
        SqliteStatementScope scope(statement);
        statement->bindText(1, QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']'));
        if (!readRows(*statement, raw, error))
            break;
    }
    Result result;
    // All the keys asked for, including those that gave no row: apply takes their old entries out,
    // which is how an item no longer live disappears.
    result.asked = job.keys;
    result.error = error;
    deliver(process(std::move(raw), std::move(result)));
}

void ItemSearchIndex::documents(QVector<RawRow> &raw, Result &result, qsizetype budget,
                                qsizetype wholeLimit) {
    // On the reading thread: made on the parts pool, the documents' short-lived memory stayed
    // behind in the heaps of its many threads (15 to 40 MB more resident after the read) for no
    // quicker read on a busy machine.
    result.rows.resize(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        RawRow &in = raw[i];
        Row &row = result.rows[i];
        row.key = in.key;
        row.time = in.time;
        ItemSearchDocument::Fields fields;
        // Same order as the field columns of m_select; a change there has to be made here as well.
        std::optional<QByteArrayView> *targets[] = {&fields.sourceApp, &fields.contentType, &fields.note,
                                                    &fields.extractedText, &fields.text};
        for (int field = 0; field < int(in.fields.size()); ++field) {
            if (in.fields[field])
                *targets[field] = QByteArrayView(*in.fields[field]);
        }
        row.document = ItemSearchDocument::build(fields, budget, wholeLimit);
        // Frees the raw texts row by row. The fields are views of them, so this can only come
        // after the document is built.
        in.fields = {};
        ItemSearchDocument &document = row.document;
        if (!document.textCut)
            continue;
        // The union is allocated at the first cut text, so an empty one tells apply that the batch
        // has none.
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
        // Merged into the batch's union, these two are no longer needed, and they take 8 KB each
        // per document.
        document.unionPairs = {};
        document.unionPieces = {};
    }
}

// Takes one result into the index. Old entries are marked dead first, then the new rows are
// appended, the order is updated, and only after that may compaction renumber the segments.
void ItemSearchIndex::apply(Result result) {
    if (result.error) {
        // The index cannot be read: searches go on being answered by the store.
        qWarning().noquote()
            << QStringLiteral("The search index could not be read: %1").arg(result.error->description());
        if (result.last)
            --m_jobsOut;
        return;
    }
    // Each asked key is removed whether or not a row came back for it; those that still have one
    // are added again below.
    for (qint64 key : std::as_const(result.asked)) {
        removeKey(key);
        m_inFlight.remove(key);
    }
    // Unions only gain bits until clearEntries, and removing an item takes none back. A piece not
    // found there is still certainly in no text; old bits merely let more needles through.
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
    for (int b = 0; b < 256; ++b)
        m_byteCounts[b] += result.byteCounts[b];
    QVector<qint32> added;
    added.reserve(result.rows.size());
    // A key already present is marked dead before its new row comes in, so that a key has at most
    // one live segment.
    for (const Row &row : std::as_const(result.rows))
        removeKey(row.key);
    // Groups the rows by block; they stand together because pack numbers the blocks in row order.
    for (qsizetype first = 0; first < result.rows.size();) {
        qsizetype end = first + 1;
        while (end < result.rows.size() && result.rows[end].block == result.rows[first].block)
            ++end;
        addBlock(result.blocks[result.rows[first].block], result.rows.constData() + first, end - first,
                 added);
        first = end;
    }
    // Has to come before compaction, which renumbers the segments and would leave the indexes in
    // `added` pointing at others.
    updateOrder(added);
    compactIfWasteful();
    // Batches run from new to old, so everything newer than this time is already in; items of
    // exactly this time may still follow.
    if (result.full && !result.rows.isEmpty())
        m_readThrough = result.rows.last().time;
    m_pinnedAtRead += result.pinned;
    if (result.last) {
        --m_jobsOut;
        if (result.full) {
            m_built = true;
            m_pinnedAtRead = {};
            // Gives back the spare room of the growing arrays.
            m_blocks.squeeze();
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
        // Keys saved during the job just finished have waited in m_dirty and are sent now.
        sendDirty();
    }
    // While the first read is under way no signal is sent; its last batch sets m_built just above
    // and is announced.
    if (m_built)
        Q_EMIT changed();
}

void ItemSearchIndex::noteSaved(const ModelChanges &changes) {
    // Saves before prepare need no note, as the first whole read finds them in the store.
    if (!m_started)
        return;
    const int items = Item::entityIndex();
    bool any = false;
    // Deletions come last, so a key that is both updated and deleted in one save does not stay in
    // m_dirty.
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
            // The new version is already noted, so the same change does not lead here twice.
            if (!explained && m_built) {
                // Read everything again; the store answers meanwhile.
                clearEntries();
                // The new read covers the keys just collected too, so it does no harm that
                // clearEntries dropped them.
                submit(Job{true, {}});
                return;
            }
        }
    }
    if (any) {
        // removeKey leaves dead segments in m_order; this takes them out at once, without waiting
        // for a job.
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
        // Keeps isReady false until apply has dealt with the key.
        m_inFlight.insert(key);
    }
    // Emptied before submit, which may run the whole job at once and come back here through apply;
    // keys still in the set would then be sent again and again.
    m_dirty.clear();
    submit(Job{false, std::move(keys)});
}

// Returns the entries to their state before the first read. m_started, m_dataVersion and m_jobsOut
// stay, as they describe the store and the jobs rather than the entries.
void ItemSearchIndex::clearEntries() {
    m_built = false;
    m_readThrough = std::numeric_limits<double>::infinity();
    m_pinnedAtRead.clear();
    m_dirty.clear();
    m_inFlight.clear();
    m_blocks.clear();
    m_textBytes = 0;
    // Reset wherever the blocks are renumbered, here and in compaction.
    m_readBlock = -1;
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

// Only marks the segment dead. Its index stays in m_order until updateOrder runs, so each caller
// has to see to that. An unknown key is ignored.
void ItemSearchIndex::removeKey(qint64 key) {
    const auto found = m_keyToSegment.constFind(key);
    if (found == m_keyToSegment.constEnd())
        return;
    Segment &segment = m_segments[*found];
    segment.live = false;
    // The total decides whether to compact at all, the block's own count whether that block is
    // packed again.
    m_deadBytes += segment.length;
    m_blocks[segment.block].deadBytes += segment.length;
    m_keyToSegment.erase(found);
}

void ItemSearchIndex::addBlock(const ItemSearchTextBlock &text, const Row *rows, qsizetype count,
                               QVector<qint32> &added) {
    // Small uncompressed runs (an item saved now and then) gather in the last block while it is
    // small and uncompressed; it is compressed once full.
    if (!m_blocks.isEmpty() && !text.isCompressed()) {
        Block &last = m_blocks.last();
        // A block's segments must form one unbroken range of m_segments, so a run can join the
        // last block only if that block's range ends where the array does. A run that would take
        // the block past targetBytes gets a block of its own.
        if (!last.text.isCompressed() &&
            last.firstSegment + last.segmentCount == quint32(m_segments.size()) &&
            last.text.rawSize() + text.rawSize() <= ItemSearchTextBlock::targetBytes) {
            QByteArray unused;
            // Offsets in the run are shifted by what the block already holds: with 300 bytes
            // there, rows at 0 and 120 go to 300 and 420. It must be read before the append.
            const quint32 base = quint32(last.text.rawSize());
            last.text.append(QByteArrayView(text.text(unused), text.rawSize()));
            m_textBytes += text.rawSize();
            const quint32 index = quint32(m_blocks.size() - 1);
            for (qsizetype i = 0; i < count; ++i) {
                added.append(add(rows[i], index, base + rows[i].offset));
                ++last.segmentCount;
            }
            // Full means half of targetBytes here. Once compressed, the block takes no more runs
            // and the next one starts a new block.
            if (last.text.rawSize() >= ItemSearchTextBlock::targetBytes / 2) {
                QByteArray raw;
                last.text =
                    ItemSearchTextBlock::pack(QByteArrayView(last.text.text(raw), last.text.rawSize()),
                                              ItemSearchTextBlock::Effort::fast);
            }
            return;
        }
    }
    const quint32 index = quint32(m_blocks.size());
    // The first segment is the present end of m_segments, so the block is entered before its rows
    // are added.
    m_blocks.append({text, quint32(m_segments.size()), quint32(count), 0});
    m_textBytes += text.rawSize();
    for (qsizetype i = 0; i < count; ++i)
        added.append(add(rows[i], index, rows[i].offset));
}

// Appends one segment and returns its index for updateOrder. An earlier entry of the same key must
// have been removed already, or its segment would stay live with nothing pointing to it.
qint32 ItemSearchIndex::add(const Row &row, quint32 block, quint32 offset) {
    const ItemSearchDocument &document = row.document;
    Segment segment{};
    segment.key = row.key;
    segment.time = row.time;
    segment.block = block;
    segment.offset = offset;
    segment.length = row.length;
    segment.appEnd = quint32(document.appEnd);
    segment.textStart = quint32(document.textStart);
    segment.live = true;
    segment.textCut = document.textCut;
    segment.otherCut = document.otherCut;
    // -1 stands for no summaries and, in `folded`, for no separate folded form.
    segment.tail = -1;
    segment.folded = -1;
    if (document.textCut) {
        Tail tail{};
        tail.bytes = document.bytes;
        // The summaries of all texts lie end to end in shared arrays, and a tail notes where its
        // part begins and how long it is. The offsets are therefore taken before the appends.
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

// Oldest first, and at equal times the larger key first: keys 5 and 9 of the same moment stand as
// 9, 5. Different keys never compare as equal, so the order of the live segments is fully
// determined.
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
    // Only the new indexes are sorted. Removing dead ones kept the rest in order, so both parts
    // meet the condition of the merge below.
    std::sort(added.begin(), added.end(), [this](qint32 a, qint32 b) { return before(a, b); });
    const qsizetype middle = m_order.size();
    m_order += added;
    std::inplace_merge(m_order.begin(), m_order.begin() + middle, m_order.end(),
                       [this](qint32 a, qint32 b) { return before(a, b); });
}

void ItemSearchIndex::compactIfWasteful() {
    // Both limits must be reached. With 6 MiB of text, 3 MiB dead is half but too little, and 4
    // MiB is enough; with 20 MiB it takes 10 MiB.
    if (m_deadBytes < 4 * 1024 * 1024 || m_deadBytes < m_textBytes / 2)
        return;
    // Blocks with no live segment go; those at least half dead are packed again with their live
    // segments; the others stay as they are, with their dead bytes.
    QVector<Block> blocks;
    QVector<Segment> segments;
    QVector<Tail> tails;
    QVector<quint16> pairs;
    QVector<quint64> filters;
    QVector<FoldedSegment> foldedSegments;
    QByteArray folded;
    // Segments get new indexes, so the map is filled again and both byte totals are counted anew
    // from the blocks that stay.
    m_keyToSegment.clear();
    m_textBytes = 0;
    m_deadBytes = 0;
    m_readBlock = -1;
    QByteArray buffer;
    for (const Block &old : std::as_const(m_blocks)) {
        const quint32 oldEnd = old.firstSegment + old.segmentCount;
        quint32 live = 0;
        for (quint32 i = old.firstSegment; i < oldEnd; ++i)
            live += m_segments[i].live ? 1 : 0;
        if (live == 0)
            continue;
        Block block = old;
        block.firstSegment = quint32(segments.size());
        block.segmentCount = live;
        // A block of 100000 bytes is packed again from 50000 dead ones on; with 40000 it keeps its
        // text and carries its dead count along.
        const bool repack = qsizetype(old.deadBytes) * 2 >= old.text.rawSize();
        const char *oldText = repack ? old.text.text(buffer) : nullptr;
        QByteArray packed;
        for (quint32 i = old.firstSegment; i < oldEnd; ++i) {
            const Segment &oldSegment = m_segments[i];
            if (!oldSegment.live)
                continue;
            Segment segment = oldSegment;
            // The block is appended only after its segments, so its number is the present size of
            // the list.
            segment.block = quint32(blocks.size());
            if (oldText) {
                // Offsets change only when the text is packed again; in a block left as it is the
                // old ones still hold.
                segment.offset = quint32(packed.size());
                packed.append(oldText + oldSegment.offset, oldSegment.length);
            }
            if (oldSegment.tail >= 0) {
                const Tail &oldTail = m_tails[oldSegment.tail];
                // Pairs and filter words are copied for live segments alone, which leaves those of
                // dead ones behind.
                Tail tail = oldTail;
                tail.pairOffset = quint32(pairs.size());
                pairs.append(m_pairs.mid(oldTail.pairOffset, oldTail.pairCount));
                tail.filterOffset = quint32(filters.size());
                filters.append(m_filters.mid(oldTail.filterOffset, oldTail.filterWords));
                segment.tail = qint32(tails.size());
                tails.append(tail);
            }
            if (oldSegment.folded >= 0) {
                FoldedSegment kept = m_foldedSegments[oldSegment.folded];
                kept.offset = quint32(folded.size());
                // The source offset is looked up in the old entry because kept.offset already
                // holds the new one.
                folded.append(m_folded.constData() + m_foldedSegments[oldSegment.folded].offset, kept.length);
                segment.folded = qint32(foldedSegments.size());
                foldedSegments.append(kept);
            }
            m_keyToSegment.insert(segment.key, qint32(segments.size()));
            segments.append(segment);
        }
        if (oldText) {
            block.text = ItemSearchTextBlock::pack(packed, ItemSearchTextBlock::Effort::fast);
            block.deadBytes = 0;
        }
        m_textBytes += block.text.rawSize();
        m_deadBytes += block.deadBytes;
        blocks.append(block);
    }
    // Replaced only now, as the loop reads the old arrays up to its end.
    m_blocks = std::move(blocks);
    m_segments = std::move(segments);
    m_tails = std::move(tails);
    m_pairs = std::move(pairs);
    m_filters = std::move(filters);
    m_foldedSegments = std::move(foldedSegments);
    m_folded = std::move(folded);
    // The segments moved: the order is made again from them.
    QVector<qint32> all(m_segments.size());
    // Only live segments were copied, so all indexes go in; with m_order empty, updateOrder sorts
    // them from scratch.
    std::iota(all.begin(), all.end(), 0);
    m_order.clear();
    updateOrder(std::move(all));
}

// Counts capacity rather than size, since the spare room of an array is held as well. The 32 bytes
// per entry of the key map are an estimate.
qint64 ItemSearchIndex::memoryBytes() const {
    qint64 blocks = m_blocks.capacity() * qint64(sizeof(Block)) + m_readBuffer.capacity();
    for (const Block &block : m_blocks)
        blocks += block.text.heldBytes();
    return blocks + m_segments.capacity() * qint64(sizeof(Segment)) +
           m_order.capacity() * qint64(sizeof(qint32)) + m_keyToSegment.size() * 32 +
           m_tails.capacity() * qint64(sizeof(Tail)) + m_pairs.capacity() * 2 + m_filters.capacity() * 8 +
           m_foldedSegments.capacity() * qint64(sizeof(FoldedSegment)) + m_folded.capacity();
}
