#include "transfer/HistoryImport.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/WorkerPools.h"
#include "transfer/ExportFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file for reading only if it is a regular file. The open itself must not wait: opening
// a named pipe waits for a writer, for ever if none comes, and a device may never answer.
std::optional<QString> openRegularFile(const QString &path, QFile &file) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("The file could not be read: %1.").arg(qt_error_string(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return QStringLiteral("The file could not be read: %1.").arg(qt_error_string(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        const QString kind = S_ISDIR(status.st_mode)    ? QStringLiteral("a folder")
                             : S_ISFIFO(status.st_mode) ? QStringLiteral("a named pipe")
                             : S_ISSOCK(status.st_mode) ? QStringLiteral("a socket")
                                                        : QStringLiteral("a device");
        return QStringLiteral("%1 is %2, not a file. Choose a file exported from Kestrova.")
            .arg(QFileInfo(path).fileName(), kind);
    }
    // Reads of a regular file never wait for a writer; blocking reads are what QFile expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("The file could not be read: %1.").arg(file.errorString());
    }
    return std::nullopt;
}

} // namespace

HistoryImport::HistoryImport(ModelContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_source(container.connectionSource()) {}

HistoryImport::~HistoryImport() {
    m_cancelled = true;
    m_worker.stop();
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_done.has_value();
    }
    if (ended)
        complete(false);
    else if (m_running)
        m_container.releaseOtherWriters(); // dropped before it began: nothing else to undo
}

bool HistoryImport::start(const QString &path) {
    if (m_running)
        return false;
    m_running = true;
    m_cancelled = false;
    m_container.holdOtherWriters();
    m_worker.run(
        this,
        [this, path](const OwnerMailbox &toOwner) {
            Outcome outcome = merge(path, toOwner);
            std::lock_guard lock(m_mutex);
            m_done = std::move(outcome);
        },
        [this] { complete(true); });
    return true;
}

void HistoryImport::cancel() {
    m_cancelled = true;
}

void HistoryImport::complete(bool tell) {
    std::optional<Outcome> done;
    {
        std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    if (!done)
        return;
    // The main context learns of the new rows before anything waiting is written after them, and
    // the log of the import is copied into the store file before the main context's saves would
    // do so on the main thread.
    if (done->result.outcome == Result::Outcome::imported) {
        m_container.checkpointInBackground();
        m_container.mainContext().adoptExternalChanges(done->changes);
    }
    m_container.releaseOtherWriters();
    m_running = false;
    if (tell)
        Q_EMIT finished(done->result);
}

HistoryImport::Outcome HistoryImport::failure(const QString &why) {
    Result result;
    result.outcome = Result::Outcome::failed;
    result.errorDescription = why;
    return Outcome{result, {}};
}

HistoryImport::Outcome HistoryImport::storeFailure(const StoreError &error) {
    return failure(QStringLiteral("The history could not be saved (%1).").arg(error.description()));
}

// One import on the worker. The file is read on a thread of its own, and new items are made (their
// images decoded and their digests worked out) on the parts pool, while the import's thread inserts
// them in file order and saves a batch at a time. What waits between them (`m_waiting`) is bounded,
// so memory holds a few items' values at a time, and a large item (largeItemBytes) is the last one
// read until it is saved. Who waits for whom, always under `m_mutex` and woken by `m_changed`: the
// reader for room in `m_waiting` and for a large item to be saved (or a stop), the inserter for an
// item, the end of reading or a cancellation.
class HistoryImport::Pipeline {
public:
    Pipeline(HistoryImport &owner, QFile &file, StoreSession &session, const OwnerMailbox &toOwner);
    // However the run ends, the reading thread ends first.
    ~Pipeline() { stopReading(); }

    Outcome run();

private:
    struct Made {
        std::future<ItemPtr> item;
        QStringList categories;
        qint64 bytes = 0;
    };

    // The ids the store holds and its collections by name; an error when they cannot be read.
    std::optional<StoreError> readStore();
    // On the reading thread.
    void read();
    // Inserts what the reader hands over until it is done: nothing when all was inserted, the end
    // of the import otherwise.
    std::optional<Outcome> insertAll();
    void insert(Made &made);
    // Saves the batch so far.
    std::optional<StoreError> saveBatch();
    // Inserts and saves a large item on its own.
    std::optional<StoreError> insertLarge(Made &made);
    void stopReading();
    void report(qint64 done);

    HistoryImport &m_owner;
    const OwnerMailbox &m_toOwner;
    StoreSession &m_session;
    ModelContext &m_context;
    const qint64 m_total;
    ExportFileReader m_reader;
    ModelChanges m_changes;
    // Known ids: every stored item, deleted and set-aside ones included; the reading thread's own
    // once it runs.
    QSet<QUuid> m_known;
    // Collections by exact name; of two with one name, the first stored stays.
    QHash<QString, CategoryDefinitionPtr> m_byName;
    qint64 m_reportedPermille = -1; // the reading thread's, but for the last report
    // How many items may wait, besides the bytes: a whole batch, so that the reading thread and
    // the pool make the next batch while the inserting thread saves one.
    const qsizetype m_maxWaiting;

    // Shared by the two threads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Made> m_waiting;
    qint64 m_waitingBytes = 0;
    bool m_readingDone = false;
    // A large item has been read and is not saved yet.
    bool m_largeUnsaved = false;
    bool m_stopReading = false;
    std::optional<QString> m_readError;
    std::thread m_readerThread;

    // The reading thread's counts, read once it has ended.
    qint64 m_imported = 0;
    qint64 m_skipped = 0;
    qint64 m_leftOut = 0;

    // The inserting thread's batch so far.
    int m_pendingItems = 0;
    qint64 m_pendingBytes = 0;
};

HistoryImport::Pipeline::Pipeline(HistoryImport &owner, QFile &file, StoreSession &session,
                                  const OwnerMailbox &toOwner)
    : m_owner(owner)
    , m_toOwner(toOwner)
    , m_session(session)
    , m_context(session.context())
    , m_total(file.size())
    , m_reader(file)
    , m_maxWaiting(batchItems) {
    m_context.setFailureInjector(owner.m_saveFailure);
    QObject::connect(&m_context, &ModelContext::didSave, [this](const ModelChanges &saved) {
        m_changes.inserted += saved.inserted;
        m_changes.updated += saved.updated;
        m_changes.deleted += saved.deleted;
    });
    // Images are decoded on the pool, with the digests.
    m_reader.setDecodesImages(false);
}

void HistoryImport::Pipeline::report(qint64 done) {
    const qint64 permille = m_total <= 0 ? 1000 : std::min<qint64>(1000, done * 1000 / m_total);
    if (permille == m_reportedPermille)
        return;
    m_reportedPermille = permille;
    HistoryImport *owner = &m_owner;
    m_toOwner.deliver([owner, done, total = m_total] { Q_EMIT owner->progressChanged(done, total); });
}

std::optional<StoreError> HistoryImport::Pipeline::readStore() {
    FetchRequest everyItem;
    everyItem.entity = Item::entityIndex();
    const auto ids = m_context.fetchValues(everyItem, {{Item::Id}});
    if (!ids)
        return ids.error();
    m_known.reserve(ids->size());
    for (qsizetype row = 0; row < ids->size(); ++row)
        m_known.insert(ids->value(row, 0).toUuid());
    const auto asideKeys = m_context.setAsideKeys(Item::entityIndex());
    if (!asideKeys)
        return asideKeys.error();
    const auto aside = m_context.fetch<Item>(*asideKeys, QVector<int>{Item::Id});
    if (!aside)
        return aside.error();
    for (const ItemPtr &item : *aside)
        m_known.insert(item->id());

    const auto collections = m_context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections)
        return collections.error();
    for (const CategoryDefinitionPtr &collection : *collections) {
        if (!m_byName.contains(collection->name()))
            m_byName.insert(collection->name(), collection);
    }
    return std::nullopt;
}

HistoryImport::Outcome HistoryImport::Pipeline::run() {
    if (std::optional<StoreError> error = readStore())
        return storeFailure(*error);
    report(0);
    m_readerThread = std::thread([this] { read(); });
    if (std::optional<Outcome> ended = insertAll())
        return std::move(*ended);
    stopReading();
    Result result;
    result.imported = m_imported;
    result.skipped = m_skipped;
    result.leftOut = m_leftOut;
    // Once, also for a file without records.
    if (auto saveError = m_context.save())
        return storeFailure(*saveError);
    if (m_owner.m_cancelled)
        return Outcome{Result{Result::Outcome::cancelled}, {}};
    if (m_owner.m_commitFailure) {
        if (auto commitError = m_owner.m_commitFailure())
            return storeFailure(*commitError);
    }
    if (auto commitError = m_session.commit())
        return storeFailure(*commitError);
    report(m_total);
    return Outcome{result, std::move(m_changes)};
}

void HistoryImport::Pipeline::read() {
    QSet<QUuid> seen = std::move(m_known);
    m_reader.setKnownIdTest([&seen](const QUuid &id) { return seen.contains(id); });
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopReading || m_owner.m_cancelled || !m_largeUnsaved; });
            if (m_stopReading || m_owner.m_cancelled)
                break;
        }
        std::optional<ExportedClipboardItem> record = m_reader.next();
        if (!record)
            break;
        report(m_reader.bytesRead());
        if (seen.contains(record->id)) {
            ++m_skipped;
            continue;
        }
        seen.insert(record->id);
        if (m_reader.leftOutTooLarge()) {
            ++m_leftOut;
            continue;
        }
        ++m_imported;
        qint64 bytes = 0;
        for (const auto &text : {record->textContent, record->note, record->extractedText, record->sourceApp})
            bytes += text ? text->size() * 2 : 0;
        bytes += record->textContentUtf8 ? record->textContentUtf8->size() : 0;
        for (const auto &undecoded : std::as_const(record->undecodedImages))
            bytes += undecoded.base64.size() / 4 * 3;
        QStringList categories = record->categories;
        Made made{WorkerPools::parts().submit([record = std::move(*record)]() mutable {
                      record.decodeImages();
                      return Item::create(record.itemValues());
                  }),
                  std::move(categories), bytes};
        record.reset();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_stopReading || m_owner.m_cancelled ||
                   (qsizetype(m_waiting.size()) < m_maxWaiting && m_waitingBytes < batchBytes);
        });
        if (m_stopReading || m_owner.m_cancelled)
            break;
        m_waitingBytes += made.bytes;
        m_largeUnsaved = made.bytes >= largeItemBytes;
        m_waiting.push_back(std::move(made));
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_readError = m_reader.error();
    m_readingDone = true;
    m_changed.notify_all();
}

std::optional<HistoryImport::Outcome> HistoryImport::Pipeline::insertAll() {
    for (;;) {
        Made made;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_readingDone || !m_waiting.empty() || m_owner.m_cancelled; });
            if (m_owner.m_cancelled)
                return Outcome{Result{Result::Outcome::cancelled}, {}};
            if (m_readError)
                return failure(*m_readError);
            if (m_waiting.empty())
                return std::nullopt; // read to the end, everything inserted
            made = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_waitingBytes -= made.bytes;
            m_changed.notify_all();
        }
        if (made.bytes >= largeItemBytes) {
            if (auto saveError = insertLarge(made))
                return storeFailure(*saveError);
            std::lock_guard lock(m_mutex);
            m_largeUnsaved = false;
            m_changed.notify_all();
            continue;
        }
        insert(made);
        if (m_pendingItems >= batchItems || m_pendingBytes >= batchBytes) {
            if (auto saveError = saveBatch())
                return storeFailure(*saveError);
        }
    }
}

std::optional<StoreError> HistoryImport::Pipeline::saveBatch() {
    if (auto saveError = m_context.save())
        return saveError;
    m_session.startWritingBack();
    m_pendingItems = 0;
    m_pendingBytes = 0;
    return std::nullopt;
}

std::optional<StoreError> HistoryImport::Pipeline::insertLarge(Made &made) {
    // The items before it go first, so that its save holds nothing else.
    if (m_pendingItems > 0) {
        if (auto saveError = saveBatch())
            return saveError;
    }
    if (auto error = m_session.setCacheKiB(largeItemCacheKiB))
        return error;
    insert(made);
    if (auto saveError = saveBatch())
        return saveError;
    return m_session.setCacheKiB(sessionCacheKiB);
}

void HistoryImport::Pipeline::insert(Made &made) {
    const ItemPtr item = made.item.get();
    QList<CategoryDefinitionPtr> resolved;
    for (const QString &name : std::as_const(made.categories)) {
        CategoryDefinitionPtr &collection = m_byName[name];
        if (!collection) {
            collection = CategoryDefinition::create(name, newCollectionColor, false);
            m_context.insert(collection);
        }
        resolved << collection;
    }
    item->setCategories(resolved);
    m_context.insert(item);
    ++m_pendingItems;
    m_pendingBytes += made.bytes;
}

void HistoryImport::Pipeline::stopReading() {
    {
        std::lock_guard lock(m_mutex);
        m_stopReading = true;
        m_changed.notify_all();
    }
    if (m_readerThread.joinable())
        m_readerThread.join();
}

HistoryImport::Outcome HistoryImport::merge(const QString &path, const OwnerMailbox &toOwner) {
    QFile file;
    if (std::optional<QString> why = openRegularFile(path, file))
        return failure(*why);
    StoreError error;
    // The commit leaves the copy of the write-ahead log into the store file (gigabytes, for a
    // history with images) to a checkpoint in the background; a larger page cache keeps the
    // indexes' pages at hand while the images stream through, and the log is written in large
    // pieces instead of two system calls a page.
    StoreSession::Tuning tuning;
    tuning.checkpointAtCommit = false;
    tuning.cacheKiB = sessionCacheKiB;
    tuning.gatherLogWrites = true;
    std::unique_ptr<StoreSession> session =
        StoreSession::begin(m_source, StoreSession::Mode::Write, &error, tuning);
    if (!session)
        return storeFailure(error);
    Pipeline pipeline(*this, file, *session, toOwner);
    return pipeline.run();
}
