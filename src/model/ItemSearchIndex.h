#pragma once

#include "model/ItemSearchDocument.h"
#include "model/ItemSearchTextBlock.h"
#include "platform/store/StoreResult.h"
#include "platform/system/SerialWorker.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class ModelContext;
class SqliteDatabase;
struct ModelChanges;

// The one text search of the history, for the dashboard and the Fast Paste panel alike: what
// ItemSearchDocument keeps of every live saved item, in memory, with its time. The kept texts are
// held in blocks of whole items, compressed (ItemSearchTextBlock). A search scans them (one pass
// with memchr on the needle's rarest byte, the blocks shared among a few threads) and settles the
// long texts it did not find there from their summaries; only what those cannot settle is checked
// in the store. Memory stays bounded: at most `budget` bytes of each long field are kept.
//
// The index is read when first asked for (prepare()), off the main thread for a store file, from
// the newest item to the oldest. Meanwhile searches answer "not ready", or from the items read so
// far where those settle the answer (the newest matches), and the index follows the context's
// saves: deletions at once, new and changed items by reading them again off the main thread, so
// that nothing that grows with one item's size runs on the main thread. Until such an item is in,
// a search may leave it out; changed() tells when it is. For an in-memory store all of this runs at
// once on the main thread.
class ItemSearchIndex : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype defaultBudget = 320;

    explicit ItemSearchIndex(ModelContext &context, QObject *parent = nullptr);
    ~ItemSearchIndex() override;
    ItemSearchIndex(const ItemSearchIndex &) = delete;
    ItemSearchIndex &operator=(const ItemSearchIndex &) = delete;

    // Bytes kept of each long field, and up to what length a text whose summaries would be large
    // is kept whole (ItemSearchDocument::build); before prepare().
    void setBudget(qsizetype bytes, qsizetype wholeLimit = ItemSearchDocument::wholeTextLimit) {
        m_budget = bytes;
        m_wholeLimit = wholeLimit;
    }

    // Starts reading the index; nothing when it is read or being read.
    void prepare();
    // Holds the reading of a store file after the batch it is at (tests: a read caught halfway).
    void setReadPaused(bool paused);
    bool isPrepared() const { return m_started; }
    // Read, and in step with every save it was told of.
    bool isReady() const;
    // Waits until ready (tests and benchmarks); answers whether it is.
    bool waitUntilReady(std::chrono::milliseconds timeout);

    // The keys, ascending, of the live saved items whose text, source app, note, recognised text or
    // type, each lower-cased (QString::toLower), contains `loweredQuery` (lower-cased, not empty).
    // Nothing while the index is not read yet.
    std::optional<StoreResult<QVector<qint64>>> lowercasedMatches(const QString &loweredQuery);
    // While the index is still being read, newest items first: the keys, ascending, of the matching
    // live items newer than `newerThan` (all of them) and of the pinned ones of any age (looked up
    // in the store when not read yet). So a list newest first, pinned items first, is right down
    // to that time. Nothing once the index is read (lowercasedMatches answers) or before any of it
    // is.
    struct PartialMatches {
        QVector<qint64> keys;
        QVector<double> times; // the keys' stored times; -infinity for those checked in the store
        double newerThan = 0;  // a stored time
    };
    std::optional<StoreResult<PartialMatches>> partialLowercasedMatches(const QString &loweredQuery);
    // Up to `limit` keys of live saved items whose text or source app contains `needle` ignoring
    // case (QString::contains with Qt::CaseInsensitive), newest first, equal times in storing order.
    // Nothing while the items read so far cannot tell (fewer than `limit` of them match).
    std::optional<StoreResult<QVector<qint64>>> newestFoldedMatches(const QString &needle, int limit);

    qsizetype size() const { return m_keyToSegment.size(); }
    // Bytes held (approximate) and texts checked in the store by the last search (diagnostics).
    qint64 memoryBytes() const;
    qsizetype lastStoreChecks() const { return m_lastStoreChecks; }

Q_SIGNALS:
    // Items were added, changed or removed in the background: answers may differ now.
    void changed();

private:
    // Keys asked of the store per statement when texts are read again or checked there.
    static constexpr int checkBatch = 400;

    struct Row {
        qint64 key = 0;
        double time = 0;
        ItemSearchDocument document; // its lowered text moved into a block once packed
        qint32 block = -1;           // in Result::blocks
        quint32 offset = 0;          // in that block
        quint32 length = 0;
    };
    struct Job {
        bool full = false;
        QVector<qint64> keys;
    };
    // A row as read: its key, stored time and searched fields (source app, content type, note,
    // recognised text, text), copied out of the statement.
    struct RawRow {
        qint64 key = 0;
        double time = 0;
        std::array<std::optional<QByteArray>, 5> fields;
    };
    struct Result {
        bool full = false;
        bool last = true;
        QVector<Row> rows;
        QVector<qint64> asked;  // keys read again (rows missing from `rows` are gone)
        QVector<qint64> pinned; // the whole read's first batch: the pinned items' keys
        // The rows' lowered texts, in their order.
        QVector<ItemSearchTextBlock> blocks;
        std::array<qint64, 256> byteCounts{};
        // The union pieces of the batch's cut texts.
        QVector<quint64> unionPairs;
        QVector<quint64> unionPieces;
        std::array<quint64, 4> unionBytes{};
        std::optional<StoreError> error;
    };
    struct Segment {
        qint64 key;
        double time;
        quint32 block;
        quint32 offset; // in its block
        quint32 length;
        quint32 appEnd;
        quint32 textStart;
        qint32 tail;   // in m_tails, -1 for none
        qint32 folded; // in m_foldedSegments, -1 for none
        bool live;
        bool textCut;
        bool otherCut;
    };
    struct Tail {
        std::array<quint64, 4> bytes;
        quint32 pairOffset;
        quint32 pairCount;
        quint32 filterOffset;
        quint32 filterWords;
        bool pairsInFilter;
    };
    struct FoldedSegment {
        quint32 offset;
        quint32 length;
        bool cut;
    };
    struct Block {
        ItemSearchTextBlock text;
        quint32 firstSegment; // its segments follow each other in m_segments
        quint32 segmentCount;
        quint32 deadBytes;
    };
    enum class Verdict { no, yes, check };
    // What a scan of the kept texts says of a segment.
    enum Scanned : quint8 { notFound = 0, found = 1, unreadable = 2 };

    void noteSaved(const ModelChanges &changes);
    void sendDirty();
    void submit(Job job);
    // On the worker: reads for the job over the worker's connection and hands each batch back.
    void readOnWorker(const Job &job, const OwnerMailbox &toIndex);
    // Runs a job over a connection; `deliver` takes each batch of results. Between two batches of a
    // whole read, `proceed` may hold it, or end it by answering false.
    struct Statements {
        QString select;
        QString newestFirst;
        QString pinned;
    };
    static void runJob(SqliteDatabase &db, const Statements &statements, const Job &job, qsizetype budget,
                       qsizetype wholeLimit, ItemSearchTextBlock::Effort effort,
                       const std::function<void(Result)> &deliver, const std::function<bool()> &proceed);
    // The rows' documents and the unions of their cut texts.
    static void documents(QVector<RawRow> &raw, Result &result, qsizetype budget, qsizetype wholeLimit);
    // Moves the rows' lowered texts into blocks.
    static void pack(Result &result, ItemSearchTextBlock::Effort effort);
    void apply(Result result);
    void clearEntries();
    void removeKey(qint64 key);
    qint32 add(const Row &row, quint32 block, quint32 offset);
    // Takes in a packed block and its rows; answers the rows' segments.
    void addBlock(const ItemSearchTextBlock &text, const Row *rows, qsizetype count, QVector<qint32> &added);
    // The lowered text of a segment's block (decompressed into a buffer kept for the next call);
    // nothing if it cannot be read.
    const char *segmentBlockText(const Segment &segment) const;
    bool before(qint32 a, qint32 b) const;
    // Takes the removed segments out of the order and merges the added ones in.
    void updateOrder(QVector<qint32> added);
    void compactIfWasteful();
    qsizetype rareByteIndex(const QByteArray &needle) const;
    // The matching keys among the items newer than `newerThan` and among `alsoCheck`.
    StoreResult<QVector<qint64>> matchLowercased(const QString &loweredQuery, double newerThan,
                                                 const QVector<qint64> &alsoCheck);
    // The keys among `candidates` that the store finds matching (saved, live rows only).
    StoreResult<QSet<qint64>> checkInStore(const QVector<qint64> &keys, const QString &query,
                                           bool lowercased);
    // The items saved but not read again yet that match, with their stored times.
    StoreResult<QVector<QPair<qint64, double>>> unsettledMatches(const QString &query, bool lowercased);
    bool isUnsettled(qint64 key) const { return m_dirty.contains(key) || m_inFlight.contains(key); }
    // The panel looks through this many of the newest items one by one before it scans the rest at once.
    static constexpr qsizetype panelWalk = 2048;
    // Past this many, a search waits for the index (the store answers) instead.
    static constexpr qsizetype maximumUnsettled = 256;
    // Per segment (Scanned): whether its kept text holds the needle (for the panel: in the source
    // app or the text). One pass over all kept texts, the blocks shared among the scan threads.
    QVector<quint8> scanKeptTexts(const QByteArray &needle, qsizetype rareIndex, bool panelFields) const;
    void scanBlock(const Block &block, const QByteArray &needle, qsizetype rareIndex, bool panelFields,
                   quint8 *found, QByteArray &buffer) const;
    // The panel's verdict from the tail alone (the kept text did not hold the needle).
    // What a cut text's summaries say of the needle: yes, no, or check the store.
    Verdict cutTextVerdict(const Segment &segment, const QByteArray &needle) const;
    Verdict panelTail(const Segment &segment, const QByteArray &needle, bool tailsMayHold) const;
    Verdict dashboardTail(const Segment &segment, const QByteArray &needle) const;
    Verdict panelVerdict(const Segment &segment, const QByteArray &needle, qsizetype rareIndex,
                         bool tailsMayHold) const;

    ModelContext &m_context;
    QString m_select;      // the live rows' searched values, the condition on keys to follow
    QString m_newestFirst; // the whole read: a batch of rows older than the last one read
    QString m_pinned;      // the keys of the live pinned items
    qsizetype m_budget = defaultBudget;
    qsizetype m_wholeLimit = ItemSearchDocument::wholeTextLimit;
    QMetaObject::Connection m_saved;
    bool m_started = false;
    bool m_built = false;
    bool m_inMemory = false;
    qsizetype m_lastStoreChecks = 0;
    // While the index is read: every live item newer than this was read (the oldest time read so
    // far; items of that very time may be still to come).
    double m_readThrough = std::numeric_limits<double>::infinity();
    // The pinned items as the read began (later changes are saves the index follows).
    QVector<qint64> m_pinnedAtRead;

    // Items saved since they were last read (key to id), and those being read again. A search
    // checks them in the store until they are in.
    QSet<qint64> m_dirty;
    QSet<qint64> m_inFlight;
    int m_jobsOut = 0;
    qint64 m_dataVersion = -1;

    QVector<Block> m_blocks;
    qint64 m_textBytes = 0;      // the blocks' lowered bytes
    QVector<Segment> m_segments; // in the order of the blocks and within them
    QVector<qint32> m_order;     // live segments by time, then key descending
    QHash<qint64, qint32> m_keyToSegment;
    QVector<Tail> m_tails;
    QVector<quint16> m_pairs;
    QVector<quint64> m_filters;
    QVector<FoldedSegment> m_foldedSegments;
    QByteArray m_folded;
    // How often each byte occurs in the kept texts (dead ones included until their block is
    // compacted): a guide to the scan, not an exact count.
    std::array<qint64, 256> m_byteCounts{};
    // The last compressed block a single segment was read from, and its bytes.
    mutable qint64 m_readBlock = -1;
    mutable QByteArray m_readBuffer;
    // What any cut text may hold (never shrinks until the index is read again): a needle outside
    // it needs no cut text looked at.
    QVector<quint64> m_unionPairs;
    QVector<quint64> m_unionPieces;
    std::array<quint64, 4> m_unionBytes{};
    // Whether some cut text may hold the needle.
    bool anyTailMayHold(const QByteArray &needle) const;
    qint64 m_deadBytes = 0;

    // The worker and its own connection, opened there with the first job (a store file only).
    struct WorkerConnection;
    QString m_path;
    std::unique_ptr<WorkerConnection> m_workerConnection; // the worker's alone
    std::mutex m_readMutex;
    std::condition_variable m_readWake;
    bool m_readPaused = false;
    bool m_stopping = false;
    SerialWorker m_worker;
};
