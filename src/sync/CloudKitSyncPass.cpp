#include "sync/CloudKitSyncPass.h"

#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/WorkerPools.h"
#include "sync/CloudKitTransport.h"
#include "sync/CloudSyncFailureMessage.h"
#include "sync/CloudSyncPassMerge.h"
#include "sync/CloudSyncRecordKey.h"
#include "sync/CloudSyncResumption.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace {

using PassResult = CloudKitSyncService::PassResult;
using FileStamp = CloudKitSyncPass::FileStamp;
template <typename T> using TransportResult = CloudSyncTransport::Result<T>;

PassResult succeeded(const QStringList &skipped = {}) {
    PassResult result;
    if (skipped.size() == 1)
        result.message = QStringLiteral("1 sync record could not be read and was left out.");
    else if (skipped.size() > 1)
        result.message =
            QStringLiteral("%1 sync records could not be read and were left out.").arg(skipped.size());
    return result;
}
PassResult cancelled() {
    return PassResult{PassResult::Outcome::cancelled, {}};
}
PassResult failed(const QString &message) {
    return PassResult{PassResult::Outcome::failed, message};
}
PassResult failed(const CloudSyncFailure &failure) {
    return failed(syncFailureMessage(failure));
}
PassResult failed(CloudSyncError error) {
    return failed(cloudSyncErrorDescription(error));
}

// What the pool thread found at the journal's path.
struct JournalRead {
    enum class Kind { missing, unchanged, read } kind = Kind::missing;
    std::optional<CloudSyncReadResult<CloudSyncJournal>> journal;
    CloudKitSyncPass::FileStamp stamp;
};

FileStamp stampOf(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            quint64(status.st_ino)};
}

// How often a merge computed off the main thread is computed again because the store changed
// meanwhile, before the pass computes it where nothing can come between.
constexpr int maximumMergeTries = 3;

// The first snapshot's slices of items: the size of the first, the bounds of the others, and the
// stretch each slice's reading aims to stay within (halved above it, doubled well below it).
constexpr int firstSliceSize = 500;
constexpr int smallestSlice = 50;
constexpr int largestSlice = 8000;
constexpr qint64 sliceStepMs = 10;

// Runs work through the runner and resumes the awaiting coroutine on the main thread with its
// result. The work's captures are let go where it ran.
template <typename Work>
auto offThread(std::shared_ptr<const bool> alive, const CloudKitSyncPass::OffThreadRunner &runner,
               CloudKitSyncPass::OffThreadWork kind, Work work)
    -> CloudSyncResumption<std::invoke_result_t<Work &>> {
    using Result = std::invoke_result_t<Work &>;
    return CloudSyncResumption<Result>(
        std::move(alive), [runner, kind, work = std::move(work)](std::function<void(Result)> report) mutable {
            runner(kind, [work = std::move(work), report = std::move(report)]() mutable {
                Work running = std::move(work);
                report(running());
            });
        });
}

// Lets a large value go on another thread: freeing every key and text of a whole history's worth
// of entries would hold the main thread.
template <typename T> void release(const CloudKitSyncPass::OffThreadRunner &runner, T &&value) {
    runner(CloudKitSyncPass::OffThreadWork::release,
           [held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable { held.reset(); });
}

// The first failure among a batch's outcomes, in the batch's order: the one a save of each entry
// after the other would have met first.
std::optional<CloudSyncFailure> firstFailure(const QList<std::optional<CloudSyncFailure>> &outcomes) {
    for (const std::optional<CloudSyncFailure> &outcome : outcomes) {
        if (outcome)
            return outcome;
    }
    return std::nullopt;
}

qsizetype textSize(const CloudSyncEntry &entry) {
    if (!entry.payload)
        return 0;
    const CloudSyncPayload &p = *entry.payload;
    qsizetype size = 0;
    for (const std::optional<QString> *text : {&p.textContent, &p.note, &p.extractedText, &p.name})
        size += *text ? (*text)->size() : 0;
    return size;
}

} // namespace

QList<CloudSyncEntry> CloudKitSyncPass::nextUploadBatch(const QStringList &keys, qsizetype &position,
                                                        const CloudSyncJournal &journal) {
    QList<CloudSyncEntry> batch;
    qsizetype text = 0;
    const auto isCollection = [](const QString &key) {
        return key.startsWith(CloudSyncRecordKey::collectionPrefix());
    };
    while (position < keys.size() && batch.size() < uploadBatchEntries && text < uploadBatchText) {
        const QString &key = keys.at(position);
        if (!batch.isEmpty() && isCollection(key) != isCollection(batch.first().key))
            break;
        batch.append(journal.entries.value(key));
        text += textSize(batch.last());
        ++position;
    }
    return batch;
}

// Measures how long the pass holds the main thread between two awaits.
class CloudKitSyncPass::StepTimer {
public:
    explicit StepTimer(qint64 &longest)
        : m_longest(longest) {
        m_longest = 0;
        m_timer.start();
    }
    // Before an await: the step ends.
    void pause() { m_longest = std::max(m_longest, m_timer.elapsed()); }
    // After an await: the next step starts.
    void resume() { m_timer.restart(); }

private:
    qint64 &m_longest;
    QElapsedTimer m_timer;
};

CloudKitSyncPass::CloudKitSyncPass(std::shared_ptr<CloudSyncTransport> transport, QString journalPath,
                                   Clock now, OffThreadRunner runner)
    : m_transport(std::move(transport))
    , m_journalFile(std::make_shared<CloudSyncJournalFile>(std::move(journalPath)))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_runner(runner ? std::move(runner) : OffThreadRunner([](OffThreadWork, std::function<void()> job) {
        WorkerPools::sync().start(std::move(job));
    })) {}

CloudKitSyncPass::~CloudKitSyncPass() {
    // A pass suspended in an await is destroyed, not resumed, once its object is gone.
    *m_alive = false;
}

void CloudKitSyncPass::run(ModelContext *context, PassControl control, std::function<void(PassResult)> done) {
    perform(context, std::move(control), std::move(done));
}

CloudKitSyncService::Pass CloudKitSyncPass::asServicePass(std::shared_ptr<CloudKitSyncPass> pass) {
    return [pass](ModelContext *context, PassControl control, std::function<void(PassResult)> done) {
        pass->run(context, std::move(control), std::move(done));
    };
}

std::optional<QList<CloudSyncEntry>> CloudKitSyncPass::merge(const QList<CloudSyncEntry> &remote,
                                                             CloudSyncJournal &journal, QSet<QString> *same) {
    std::vector<bool> equal;
    auto winners = CloudSyncPassMerge::merge(remote, journal, same ? &equal : nullptr);
    if (winners && same) {
        same->reserve(same->size() + remote.size());
        for (qsizetype i = 0; i < remote.size(); ++i) {
            if (equal[size_t(i)])
                same->insert(remote[i].key);
        }
    }
    return winners;
}

CloudSyncTask CloudKitSyncPass::perform(ModelContext *target, PassControl control,
                                        std::function<void(PassResult)> done) {
    // The store may go away while the pass waits; every step after an await looks first.
    const QPointer<ModelContext> context(target);
    // Lambdas below name the pass's members through these locals, never through an implicit this,
    // and every awaited object is a named local: GCC 12 mishandles lambda temporaries that live
    // across a co_await.
    CloudKitSyncPass *const self = this;
    const std::shared_ptr<const bool> alive = m_alive;
    const std::shared_ptr<CloudSyncJournalFile> journalFile = m_journalFile;
    const OffThreadRunner runner = m_runner;
    CloudSyncTransport *transport = m_transport.get();
    StepTimer step(m_longestStepMs);
    const auto finish = [&](PassResult result) {
        step.pause();
        done(std::move(result));
    };
    const auto accountIdentifier = [&]() {
        step.pause();
        return CloudSyncResumption<TransportResult<QString>>(
            alive, [transport](auto report) { transport->accountIdentifier(std::move(report)); });
    };
    const auto fetchAll = [&]() {
        step.pause();
        return CloudSyncResumption<TransportResult<QList<CloudSyncEntry>>>(
            alive, [transport](auto report) { transport->fetchAll(std::move(report)); });
    };
    const auto saveAll = [&](const QList<CloudSyncEntry> &entries) {
        step.pause();
        return CloudSyncResumption<QList<std::optional<CloudSyncFailure>>>(
            alive, [transport, entries](auto report) { transport->saveAll(entries, std::move(report)); });
    };
    const auto nextTurn = [&]() {
        step.pause();
        return CloudSyncResumption<bool>(alive, [](auto report) { report(true); });
    };
    const auto now = [&] { return CloudSyncDate::fromDateTime(self->m_now()); };
    // The journal bytes are encoded and written on a pool thread from a copy; the pass waits for
    // the write before it goes on.
    const auto writeJournal = [&](const CloudSyncJournal &journal) {
        step.pause();
        return offThread(
            alive, runner, OffThreadWork::journalWrite,
            [file = journalFile, journal]() -> std::optional<QString> { return file->write(journal); });
    };
    // The journal this object keeps between passes. The one it replaces may be the last holder of
    // a whole history's texts (a journal read from its file): it is let go on a pool thread.
    const auto keep = [&](const CloudSyncJournal &journal, FileStamp stamp) {
        if (self->m_remembered)
            release(runner, std::exchange(self->m_remembered->journal, journal));
        self->m_remembered = Remembered{journal, stamp};
    };
    const auto remember = [&](const CloudSyncJournal &journal) {
        keep(journal, stampOf(journalFile->path()));
    };
    const auto snapshot = [&]() -> StoreResult<CloudSyncJournal::Snapshot> {
        return self->m_bridge.localSnapshot(*context);
    };
    // What the store's snapshot depends on: equal stamps before and after a wait mean that the
    // snapshot taken before it is still the store's. Absent when that cannot be told.
    const auto storeStamp = [&]() -> std::optional<std::pair<quint64, qint64>> {
        if (!context || context->hasChanges())
            return std::nullopt;
        const std::optional<quint64> saves = self->m_bridge.followedSaveCount(*context);
        const StoreResult<qint64> version = context->dataVersion();
        if (!saves || !version)
            return std::nullopt;
        return std::pair{*saves, *version};
    };

    // 1-3: who is signed in.
    if (!context || control.shouldEnd())
        co_return finish(cancelled());
    auto askAccount = accountIdentifier();
    const TransportResult<QString> signedIn = co_await askAccount;
    step.resume();
    if (!signedIn)
        co_return finish(failed(signedIn.error()));
    const QString account = signedIn.value();
    if (control.shouldEnd())
        co_return finish(cancelled());

    // 4: the journal, read on a pool thread unless the file is as this object left it.
    const FileStamp known = m_remembered ? m_remembered->stamp : FileStamp();
    step.pause();
    auto readJournal = [file = journalFile, known] {
        JournalRead read;
        read.stamp = stampOf(file->path());
        if (read.stamp.size < 0 && !QFileInfo::exists(file->path()))
            return read;
        if (read.stamp.size >= 0 && read.stamp == known) {
            read.kind = JournalRead::Kind::unchanged;
            return read;
        }
        read.kind = JournalRead::Kind::read;
        read.journal = file->read();
        return read;
    };
    auto journalRead = offThread(alive, runner, OffThreadWork::journalRead, std::move(readJournal));
    JournalRead loaded = co_await journalRead;
    step.resume();
    if (!context)
        co_return finish(cancelled());
    CloudSyncJournal journal;
    bool journalChanged = false;
    switch (loaded.kind) {
    case JournalRead::Kind::missing:
        journalChanged = true;
        break;
    case JournalRead::Kind::unchanged:
        journal = m_remembered->journal;
        break;
    case JournalRead::Kind::read:
        if (!*loaded.journal)
            co_return finish(failed(loaded.journal->error().description()));
        journal = std::move(*loaded.journal).value();
        keep(journal, loaded.stamp);
        break;
    }
    // 5-7: the journal's version and account.
    if (journal.version != CloudSyncJournal::currentVersion)
        co_return finish(failed(CloudSyncError::unsupportedJournal));
    if (journal.accountID && *journal.accountID != account)
        co_return finish(failed(CloudSyncError::accountChanged));
    if (journal.accountID != account) {
        journal.accountID = account;
        journalChanged = true;
    }
    // 8-11: the first fold, written before anything is fetched.
    if (const auto error = context->save())
        co_return finish(failed(error->description()));
    // The first snapshot of a process reads the whole history: a slice at a time, with the event
    // loop given back between slices and the texts judged on pool threads. Slices are sized to
    // what the store and the machine allow in a short stretch.
    QElapsedTimer sliceTime; // since the stretch began: the last slice's end and this one's reading
    sliceTime.start();
    for (int sliceSize = firstSliceSize;;) {
        const StoreResult<CloudSyncStoreBridge::SnapshotSlice> slice =
            self->m_bridge.readSnapshotSlice(*context, sliceSize);
        if (!slice)
            co_return finish(failed(slice.error().description()));
        if (slice->complete)
            break;
        const qint64 readMs = sliceTime.elapsed();
        sliceSize = readMs > sliceStepMs       ? std::max(smallestSlice, sliceSize / 2)
                    : readMs < sliceStepMs / 3 ? std::min(largestSlice, sliceSize * 2)
                                               : sliceSize;
        QList<QString> texts = slice->unjudged;
        auto judge = offThread(alive, runner, OffThreadWork::judgeTexts,
                               [texts] { return CloudSyncStoreBridge::judgeTexts(texts); });
        step.pause();
        const QList<bool> verdicts = co_await judge;
        step.resume();
        sliceTime.restart();
        if (!context || control.shouldEnd())
            co_return finish(cancelled());
        const bool prepared = self->m_bridge.finishSnapshotSlice(texts, verdicts);
        release(runner, std::move(texts));
        if (prepared)
            break;
    }
    {
        const auto local = snapshot();
        if (!local)
            co_return finish(failed(local.error().description()));
        // Folded on a pool thread: the fold stands for the store as this snapshot holds it, and
        // edits made meanwhile are folded after the fetch.
        auto fold = offThread(alive, runner, OffThreadWork::fold,
                              [journal = std::move(journal), snapshot = *local, at = now()]() mutable {
                                  const bool changed = journal.update(snapshot, at);
                                  return std::pair{std::move(journal), changed};
                              });
        step.pause();
        std::pair<CloudSyncJournal, bool> folded = co_await fold;
        step.resume();
        journal = std::move(folded.first);
        journalChanged = folded.second || journalChanged;
    }
    if (journalChanged) {
        auto firstWrite = writeJournal(journal);
        const std::optional<QString> error = co_await firstWrite;
        step.resume();
        if (error)
            co_return finish(failed(*error));
        remember(journal);
    }

    QStringList skipped;
    for (int attempts = 0;; ++attempts) {
        // 13-16: every remote entry, then the account again.
        auto fetch = fetchAll();
        TransportResult<QList<CloudSyncEntry>> fetched = co_await fetch;
        step.resume();
        if (!fetched)
            co_return finish(failed(fetched.error()));
        // Records that could not be read: their keys are neither taken nor uploaded over them.
        skipped = transport->skippedRecords();
        if (!context || control.shouldEnd())
            co_return finish(cancelled());
        auto askAccountAgain = accountIdentifier();
        const TransportResult<QString> stillSignedIn = co_await askAccountAgain;
        step.resume();
        if (!stillSignedIn)
            co_return finish(failed(stillSignedIn.error()));
        if (stillSignedIn.value() != account)
            co_return finish(failed(CloudSyncError::accountChanged));
        if (!context || control.shouldEnd())
            co_return finish(cancelled());

        // 17-18: edits made while the pass waited are folded in with their own times and merged,
        // on a pool thread. A result is taken only if the store is still as the snapshot it came
        // from, so that the apply (19) writes over no edit the merge has not seen; else the work
        // is done again from the journal as it was.
        std::optional<CloudSyncPassMerge> merged;
        std::optional<CloudSyncJournal::Snapshot> mergedFrom;
        for (int tries = 0; !merged; ++tries) {
            if (const auto error = context->save())
                co_return finish(failed(error->description()));
            auto local = snapshot();
            if (!local)
                co_return finish(failed(local.error().description()));
            const auto before = storeStamp();
            if (!before || tries == maximumMergeTries) {
                // Here nothing can come between the snapshot and the apply.
                merged = CloudSyncPassMerge::compute(journal, *local, fetched.value(), now());
                mergedFrom = std::move(*local);
                break;
            }
            auto work = offThread(alive, runner, OffThreadWork::merge,
                                  [journal, snapshot = *local, remote = fetched.value(), at = now()] {
                                      return CloudSyncPassMerge::compute(journal, snapshot, remote, at);
                                  });
            step.pause();
            CloudSyncPassMerge computed = co_await work;
            step.resume();
            if (!context || control.shouldEnd())
                co_return finish(cancelled());
            if (storeStamp() == before) {
                merged = std::move(computed);
                mergedFrom = std::move(*local);
            } else {
                release(runner, std::move(computed));
            }
        }
        // The remote entries are not needed any more; letting them go costs time of its own.
        release(runner, std::move(fetched));
        if (!merged->winners)
            co_return finish(failed(CloudSyncError::invalidRecord));
        journal = std::move(merged->journal);
        journalChanged = merged->journalChanged;
        if (!merged->winners->isEmpty()) {
            control.setApplyingRemote(true);
            const std::optional<StoreError> error = m_bridge.applyRemote(*merged->winners, *context);
            if (error)
                context->rollback();
            control.setApplyingRemote(false);
            if (error)
                co_return finish(failed(error->description()));
        }
        // The snapshot the store follows takes the journal's texts where they are equal, so that
        // the next fold and the final comparison compare the same objects.
        if (merged->sharedSnapshot &&
            !m_bridge.takeSharedSnapshot(*mergedFrom, std::move(*merged->sharedSnapshot)))
            m_bridge.shareTexts(journal);
        release(runner, std::move(mergedFrom));
        QStringList uploads = std::move(merged->uploads);
        if (!skipped.isEmpty()) {
            const QSet<QString> unreadable(skipped.cbegin(), skipped.cend());
            uploads.removeIf([&](const QString &key) { return unreadable.contains(key); });
        }
        release(runner, std::move(merged));
        // 20: the merge result, before anything is uploaded.
        if (!journalChanged && m_remembered) {
            // Only the sharing of texts changed, not the file's contents: the journal as it is now
            // is what the next pass starts from.
            keep(journal, m_remembered->stamp);
        }
        if (journalChanged) {
            auto mergeWrite = writeJournal(journal);
            const std::optional<QString> error = co_await mergeWrite;
            step.resume();
            if (error)
                co_return finish(failed(*error));
            remember(journal);
        } else {
            // What follows the merge's write need not run in the same stretch: the event loop
            // gets a turn first, as a write would have given it.
            auto turn = nextTurn();
            co_await turn;
            step.resume();
            if (!context || control.shouldEnd())
                co_return finish(cancelled());
        }

        // 21-22: upload what differs, collections before items, a batch of entries at a time.
        std::optional<CloudSyncFailure> uploadFailure;
        for (qsizetype position = 0; position < uploads.size() && !uploadFailure;) {
            const QList<CloudSyncEntry> batch = nextUploadBatch(uploads, position, journal);
            if (!context || control.shouldEnd())
                co_return finish(cancelled());
            auto askUploader = accountIdentifier();
            const TransportResult<QString> uploader = co_await askUploader;
            step.resume();
            if (!uploader) {
                uploadFailure = uploader.error();
                break;
            }
            if (uploader.value() != account)
                co_return finish(failed(CloudSyncError::accountChanged));
            if (!context || control.shouldEnd())
                co_return finish(cancelled());
            auto upload = saveAll(batch);
            const QList<std::optional<CloudSyncFailure>> outcomes = co_await upload;
            step.resume();
            uploadFailure = firstFailure(outcomes);
        }
        if (uploadFailure) {
            // Another computer saved first: fetch again and merge with its version, twice at most.
            if (uploadFailure->isServerRecordChanged() && attempts < 2)
                continue;
            co_return finish(failed(*uploadFailure));
        }

        // Final comparison: a change after the last fold asks for one more pass. It reads the
        // snapshot afresh, so it may follow a turn of the event loop.
        auto turn = nextTurn();
        co_await turn;
        step.resume();
        if (!context || control.shouldEnd())
            co_return finish(cancelled());
        if (context->hasChanges()) {
            // Unsaved edits are changes after the last fold; the next pass saves and folds them.
            // (A snapshot that must see unsaved edits reads the whole history.)
            control.requestResync();
            co_return finish(succeeded(skipped));
        }
        const auto after = snapshot();
        if (!after)
            co_return finish(failed(after.error().description()));
        // Compared on a pool thread where the store can tell whether it changed meanwhile; such a
        // change is one after the last fold too.
        bool held;
        if (const auto before = storeStamp()) {
            auto compare =
                offThread(alive, runner, OffThreadWork::finalComparison,
                          [journal, snapshot = *after] { return journal.holdsPayloads(snapshot); });
            step.pause();
            held = co_await compare;
            step.resume();
            if (context && storeStamp() != before)
                held = false;
        } else {
            held = journal.holdsPayloads(*after);
        }
        if (!held)
            control.requestResync();
        co_return finish(succeeded(skipped));
    }
}

CloudKitSyncService::Pass makeDefaultSyncPass(std::shared_ptr<CloudSyncTransport> transport) {
    return CloudKitSyncPass::asServicePass(
        std::make_shared<CloudKitSyncPass>(std::move(transport), CloudSyncJournalFile::defaultPath()));
}

CloudKitSyncService::Pass makeDefaultSyncPass(const UserDefaults &settings) {
    return makeDefaultSyncPass(
        std::make_shared<CloudKitTransport>([&settings]() -> std::shared_ptr<platform::CloudDatabase> {
            return platform::CloudDatabaseFactory::fromSettings(settings);
        }));
}
