#pragma once

#include "model/ItemSearchDocument.h"
#include "platform/store/StoreResult.h"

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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ModelContext;
class SqliteDatabase;
struct ModelChanges;

// The one text search of the history, for the dashboard and the Fast Paste panel alike: what
// ItemSearchDocument keeps of every live saved item, in memory, with its time. A search scans the
// kept texts (one pass with memchr on the needle's rarest byte) and settles the long texts it did
// not find there from their summaries; only what those cannot settle is checked in the store.
// Memory stays bounded: at most `budget` bytes of each long field are kept.
//
// The index is read when first asked for (prepare()), off the main thread for a store file (the
// searches answer "not ready" meanwhile), and follows the context's saves: deletions at once, new
// and changed items by reading them again off the main thread, so that nothing that grows with
// one item's size runs on the main thread. Until such an item is in, a search may leave it out;
// changed() tells when it is. For an in-memory store all of this runs at once on the main thread.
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
    bool isPrepared() const { return m_started; }
    // Read, and in step with every save it was told of.
    bool isReady() const;
    // Waits until ready (tests and benchmarks); answers whether it is.
    bool waitUntilReady(std::chrono::milliseconds timeout);

    // The keys, ascending, of the live saved items whose text, source app, note, recognised text or
    // type, each lower-cased (QString::toLower), contains `loweredQuery` (lower-cased, not empty).
    // Nothing while the index is not read yet.
    std::optional<StoreResult<QVector<qint64>>> lowercasedMatches(const QString &loweredQuery);
    // Up to `limit` keys of live saved items whose text or source app contains `needle` ignoring
    // case (QString::contains with Qt::CaseInsensitive), newest first, equal times in storing order.
    // Nothing while the index is not read yet.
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
        ItemSearchDocument document;
    };
    struct Job {
        bool full = false;
        QVector<qint64> keys;
    };
    struct Result {
        bool full = false;
        bool last = true;
        QVector<Row> rows;
        QVector<qint64> asked; // keys read again (rows missing from `rows` are gone)
        // The union pieces of the batch's cut texts.
        QVector<quint64> unionPairs;
        QVector<quint64> unionPieces;
        std::array<quint64, 4> unionBytes{};
        std::optional<StoreError> error;
    };
    struct Segment {
        qint64 key;
        double time;
        quint32 offset; // in m_text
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
    enum class Verdict { no, yes, check };

    void noteSaved(const ModelChanges &changes);
    void sendDirty();
    void submit(Job job);
    void workerLoop();
    // Runs a job over a connection; `deliver` takes each batch of results.
    static void runJob(SqliteDatabase &db, const QString &select, const Job &job, qsizetype budget,
                       qsizetype wholeLimit, const std::function<void(Result)> &deliver);
    void apply(Result result);
    void clearEntries();
    void removeKey(qint64 key);
    qint32 add(const Row &row);
    bool before(qint32 a, qint32 b) const;
    // Takes the removed segments out of the order and merges the added ones in.
    void updateOrder(QVector<qint32> added);
    void compactIfWasteful();
    qsizetype rareByteIndex(const QByteArray &needle) const;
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
    // Per segment: whether its kept text holds the needle (for the panel: in the source app or the
    // text). One pass over all kept texts.
    QVector<quint8> scanKeptTexts(const QByteArray &needle, qsizetype rareIndex, bool panelFields) const;
    // The panel's verdict from the tail alone (the kept text did not hold the needle).
    // What a cut text's summaries say of the needle: yes, no, or check the store.
    Verdict cutTextVerdict(const Segment &segment, const QByteArray &needle) const;
    Verdict panelTail(const Segment &segment, const QByteArray &needle, bool tailsMayHold) const;
    Verdict dashboardTail(const Segment &segment, const QByteArray &needle) const;
    Verdict panelVerdict(const Segment &segment, const QByteArray &needle, qsizetype rareIndex,
                         bool tailsMayHold) const;

    ModelContext &m_context;
    QString m_select; // the live rows' searched values, the condition on keys to follow
    qsizetype m_budget = defaultBudget;
    qsizetype m_wholeLimit = ItemSearchDocument::wholeTextLimit;
    QMetaObject::Connection m_saved;
    bool m_started = false;
    bool m_built = false;
    bool m_inMemory = false;
    qsizetype m_lastStoreChecks = 0;

    // Items saved since they were last read (key to id), and those being read again. A search
    // checks them in the store until they are in.
    QSet<qint64> m_dirty;
    QSet<qint64> m_inFlight;
    int m_jobsOut = 0;
    qint64 m_dataVersion = -1;

    QByteArray m_text;
    QVector<Segment> m_segments; // in the order of m_text
    QVector<qint32> m_order;     // live segments by time, then key descending
    QHash<qint64, qint32> m_keyToSegment;
    QVector<Tail> m_tails;
    QVector<quint16> m_pairs;
    QVector<quint64> m_filters;
    QVector<FoldedSegment> m_foldedSegments;
    QByteArray m_folded;
    std::array<qint64, 256> m_byteCounts{};
    // What any cut text may hold (never shrinks until the index is read again): a needle outside
    // it needs no cut text looked at.
    QVector<quint64> m_unionPairs;
    QVector<quint64> m_unionPieces;
    std::array<quint64, 4> m_unionBytes{};
    // Whether some cut text may hold the needle.
    bool anyTailMayHold(const QByteArray &needle) const;
    qint64 m_deadBytes = 0;

    // The worker thread and its own connection (a store file only).
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
