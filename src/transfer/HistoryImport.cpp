#include "transfer/HistoryImport.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/WorkerPools.h"
#include "transfer/ExportFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QThread>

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
    if (m_thread.joinable())
        m_thread.join();
    complete(false);
}

bool HistoryImport::start(const QString &path) {
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_cancelled = false;
    m_container.holdOtherWriters();
    m_thread = std::thread([this, path] { run(path); });
    return true;
}

void HistoryImport::cancel() {
    m_cancelled = true;
}

void HistoryImport::run(const QString &path) {
    Outcome outcome = merge(path);
    {
        std::lock_guard lock(m_mutex);
        m_done = std::move(outcome);
    }
    QMetaObject::invokeMethod(
        this, [this] { complete(true); }, Qt::QueuedConnection);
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

// One function on purpose, though long: the reading thread, the pool's item tasks and the inserting
// loop below share its locals (the queue, the lock and its condition, the counts) and one set of
// rules about who waits for whom; split apart, those rules would be spread over several places.
HistoryImport::Outcome HistoryImport::merge(const QString &path) {
    auto failed = [](const QString &why) {
        Result result;
        result.outcome = Result::Outcome::failed;
        result.errorDescription = why;
        return Outcome{result, {}};
    };
    auto storeFailed = [&](const StoreError &error) {
        return failed(QStringLiteral("The history could not be saved (%1).").arg(error.description()));
    };

    QFile file;
    if (std::optional<QString> why = openRegularFile(path, file))
        return failed(*why);
    const qint64 total = file.size();

    StoreError error;
    // The commit leaves the copy of the write-ahead log into the store file (gigabytes, for a
    // history with images) to a checkpoint in the background; a larger page cache keeps the
    // indexes' pages at hand while the images stream through.
    StoreSession::Tuning tuning;
    tuning.checkpointAtCommit = false;
    tuning.cacheKiB = sessionCacheKiB;
    std::unique_ptr<StoreSession> session =
        StoreSession::begin(m_source, StoreSession::Mode::Write, &error, tuning);
    if (!session)
        return storeFailed(error);
    ModelContext &context = session->context();
    context.setFailureInjector(m_saveFailure);
    ModelChanges changes;
    QObject::connect(&context, &ModelContext::didSave, [&changes](const ModelChanges &saved) {
        changes.inserted += saved.inserted;
        changes.updated += saved.updated;
        changes.deleted += saved.deleted;
    });

    // Known ids: every stored item, deleted and set-aside ones included.
    QSet<QUuid> known;
    FetchRequest everyItem;
    everyItem.entity = Item::entityIndex();
    const auto ids = context.fetchValues(everyItem, {{Item::Id}});
    if (!ids)
        return storeFailed(ids.error());
    known.reserve(ids->size());
    for (qsizetype row = 0; row < ids->size(); ++row)
        known.insert(ids->value(row, 0).toUuid());
    const auto asideKeys = context.setAsideKeys(Item::entityIndex());
    if (!asideKeys)
        return storeFailed(asideKeys.error());
    const auto aside = context.fetch<Item>(*asideKeys, QVector<int>{Item::Id});
    if (!aside)
        return storeFailed(aside.error());
    for (const ItemPtr &item : *aside)
        known.insert(item->id());

    // Collections by exact name; of two with one name, the first stored stays.
    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections)
        return storeFailed(collections.error());
    QHash<QString, CategoryDefinitionPtr> byName;
    for (const CategoryDefinitionPtr &collection : *collections) {
        if (!byName.contains(collection->name()))
            byName.insert(collection->name(), collection);
    }

    Result result;
    int pendingItems = 0;
    qint64 pendingBytes = 0;
    qint64 reportedPermille = -1;
    auto report = [&](qint64 done) {
        const qint64 permille = total <= 0 ? 1000 : std::min<qint64>(1000, done * 1000 / total);
        if (permille == reportedPermille)
            return;
        reportedPermille = permille;
        QMetaObject::invokeMethod(
            this, [this, done, total] { Q_EMIT progressChanged(done, total); }, Qt::QueuedConnection);
    };

    // The file is read on a thread of its own, and new items are made (their images decoded and
    // their digests worked out) on the parts pool, while this thread inserts them in file order.
    // What waits between them is
    // bounded, so memory holds a few items' values at a time.
    struct Made {
        std::future<ItemPtr> item;
        QStringList categories;
        qint64 bytes = 0;
    };
    const qsizetype maxWaiting = qsizetype(std::max(2, QThread::idealThreadCount() - 1)) * 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Made> waiting;
    qint64 waitingBytes = 0;
    bool readingDone = false;
    bool stopReading = false;
    std::optional<QString> readError;
    qint64 skipped = 0;
    qint64 imported = 0;
    qint64 leftOut = 0;

    ExportFileReader reader(file);
    // Images are decoded on the pool, with the digests.
    reader.setDecodesImages(false);
    report(0);
    std::thread readerThread([&] {
        QSet<QUuid> seen = std::move(known);
        reader.setKnownIdTest([&seen](const QUuid &id) { return seen.contains(id); });
        for (;;) {
            std::optional<ExportedClipboardItem> record = reader.next();
            if (!record)
                break;
            report(reader.bytesRead());
            if (seen.contains(record->id)) {
                ++skipped;
                continue;
            }
            seen.insert(record->id);
            if (reader.leftOutTooLarge()) {
                ++leftOut;
                continue;
            }
            ++imported;
            qint64 bytes = 0;
            for (const auto &text :
                 {record->textContent, record->note, record->extractedText, record->sourceApp})
                bytes += text ? text->size() * 2 : 0;
            for (const auto &undecoded : std::as_const(record->undecodedImages))
                bytes += undecoded.base64.size() / 4 * 3;
            QStringList categories = record->categories;
            Made made{WorkerPools::parts().submit([record = std::move(*record)]() mutable {
                          record.decodeImages();
                          return Item::create(record.itemValues());
                      }),
                      std::move(categories), bytes};
            record.reset();
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return stopReading || m_cancelled ||
                       (qsizetype(waiting.size()) < maxWaiting && waitingBytes < batchBytes);
            });
            if (stopReading || m_cancelled)
                break;
            waitingBytes += made.bytes;
            waiting.push_back(std::move(made));
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        readError = reader.error();
        readingDone = true;
        changed.notify_all();
    });
    // However this thread leaves, the reading thread ends first.
    struct StopReading {
        std::function<void()> stop;
        ~StopReading() { stop(); }
    } stopGuard{[&] {
        {
            std::lock_guard lock(mutex);
            stopReading = true;
            changed.notify_all();
        }
        if (readerThread.joinable())
            readerThread.join();
    }};

    for (;;) {
        Made made;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return readingDone || !waiting.empty() || m_cancelled; });
            if (m_cancelled)
                return Outcome{Result{Result::Outcome::cancelled}, {}};
            if (readError)
                return failed(*readError);
            if (waiting.empty())
                break; // read to the end, everything inserted
            made = std::move(waiting.front());
            waiting.pop_front();
            waitingBytes -= made.bytes;
            changed.notify_all();
        }
        const ItemPtr item = made.item.get();
        QList<CategoryDefinitionPtr> resolved;
        for (const QString &name : std::as_const(made.categories)) {
            CategoryDefinitionPtr &collection = byName[name];
            if (!collection) {
                collection = CategoryDefinition::create(name, newCollectionColor, false);
                context.insert(collection);
            }
            resolved << collection;
        }
        item->setCategories(resolved);
        context.insert(item);
        ++pendingItems;
        pendingBytes += made.bytes;
        if (pendingItems >= batchItems || pendingBytes >= batchBytes) {
            if (auto saveError = context.save())
                return storeFailed(*saveError);
            session->startWritingBack();
            pendingItems = 0;
            pendingBytes = 0;
        }
    }
    stopGuard.stop();
    stopGuard.stop = [] {};
    result.imported = imported;
    result.skipped = skipped;
    result.leftOut = leftOut;
    // Once, also for a file without records.
    if (auto saveError = context.save())
        return storeFailed(*saveError);
    if (m_cancelled)
        return Outcome{Result{Result::Outcome::cancelled}, {}};
    if (m_commitFailure) {
        if (auto commitError = m_commitFailure())
            return storeFailed(*commitError);
    }
    if (auto commitError = session->commit())
        return storeFailed(*commitError);
    report(total);
    return Outcome{result, changes};
}
