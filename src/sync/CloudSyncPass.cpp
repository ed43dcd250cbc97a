#include "sync/CloudSyncPass.h"

#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/WorkerPools.h"
#include "sync/CloudRecordTransport.h"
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

using PassResult = CloudSyncService::PassResult;
using FileStamp = CloudSyncPass::FileStamp;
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
    CloudSyncPass::FileStamp stamp;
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

// How often the first snapshot is read elsewhere before it is read in slices here: each read is
// given up when too much was saved while it ran.
constexpr int maximumSnapshotReads = 3;

// The first snapshot's slices of items: the size of the first, the bounds of the others, and the
// stretch each slice's reading aims to stay within (halved above it, doubled well below it).
constexpr int firstSliceSize = 500;
constexpr int smallestSlice = 50;
constexpr int largestSlice = 8000;
constexpr qint64 sliceStepMs = 10;

// Runs work through the runner and resumes the awaiting coroutine on the main thread with its
// result. The work's captures are let go where it ran.
template <typename Work>
auto offThread(std::shared_ptr<const bool> alive, const CloudSyncPass::OffThreadRunner &runner,
               CloudSyncPass::OffThreadWork kind, Work work)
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
template <typename T> void release(const CloudSyncPass::OffThreadRunner &runner, T &&value) {
    runner(CloudSyncPass::OffThreadWork::release,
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

QList<CloudSyncEntry> CloudSyncPass::nextUploadBatch(const QStringList &keys, qsizetype &position,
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
class CloudSyncPass::StepTimer {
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

CloudSyncPass::CloudSyncPass(std::shared_ptr<CloudSyncTransport> transport, QString journalPath, Clock now,
                             OffThreadRunner runner)
    : m_transport(std::move(transport))
    , m_journalFile(std::make_shared<CloudSyncJournalFile>(std::move(journalPath)))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_runner(runner ? std::move(runner) : OffThreadRunner([](OffThreadWork, std::function<void()> job) {
        WorkerPools::sync().start(std::move(job));
    })) {}

CloudSyncPass::~CloudSyncPass() {
    // A pass suspended in an await is destroyed, not resumed, once its object is gone.
    *m_alive = false;
}

void CloudSyncPass::run(ModelContext *context, PassControl control, std::function<void(PassResult)> done) {
    perform(context, std::move(control), std::move(done));
}

CloudSyncService::Pass CloudSyncPass::asServicePass(std::shared_ptr<CloudSyncPass> pass) {
    return [pass](ModelContext *context, PassControl control, std::function<void(PassResult)> done) {
        pass->run(context, std::move(control), std::move(done));
    };
}

// The state a run of the pass carries between its stages, and the awaitable operations they share.
// Stages name the pass's collaborators through the copies here, never through an implicit this
// inside a lambda, and every awaited object is a named local: GCC 12 mishandles lambda temporaries
// that live across a co_await.
struct CloudSyncPass::Run {
    Run(CloudSyncPass &pass, ModelContext *target, PassControl passControl)
        : context(target)
        , control(std::move(passControl))
        , alive(pass.m_alive)
        , journalFile(pass.m_journalFile)
        , runner(pass.m_runner)
        , transport(pass.m_transport.get())
        , bridge(pass.m_bridge)
        , clock(pass.m_now)
        , step(pass.m_longestStepMs) {}

    // The store may go away while the pass waits; every step after an await looks first.
    const QPointer<ModelContext> context;
    PassControl control;
    const std::shared_ptr<const bool> alive;
    const std::shared_ptr<CloudSyncJournalFile> journalFile;
    const OffThreadRunner runner;
    CloudSyncTransport *const transport;
    CloudSyncStoreBridge &bridge;
    const Clock &clock;
    StepTimer step;

    // The signed-in account, which every later request must still see.
    QString account;
    // The journal as the pass has it so far, and whether it differs from the file's.
    CloudSyncJournal journal;
    bool journalChanged = false;
    // The remote entries of the last fetch, and the keys of records that could not be read: those
    // are neither taken nor uploaded over.
    QList<CloudSyncEntry> remote;
    QStringList skipped;
    // The merge of the last fetch and the snapshot it was computed from.
    std::optional<CloudSyncPassMerge> merged;
    std::optional<CloudSyncJournal::Snapshot> mergedFrom;
    // The keys the remote side lacks or holds in another form, and why their upload stopped.
    QStringList uploads;
    std::optional<CloudSyncFailure> uploadFailure;

    bool cancelled() const { return !context || control.shouldEnd(); }
    CloudSyncDate now() const { return CloudSyncDate::fromDateTime(clock()); }
    StoreResult<CloudSyncJournal::Snapshot> snapshot() { return bridge.localSnapshot(*context); }
    // What the store's snapshot depends on: equal stamps before and after a wait mean that the
    // snapshot taken before it is still the store's. Absent when that cannot be told.
    std::optional<std::pair<quint64, qint64>> storeStamp() {
        if (!context || context->hasChanges())
            return std::nullopt;
        const std::optional<quint64> saves = bridge.followedSaveCount(*context);
        const StoreResult<qint64> version = context->dataVersion();
        if (!saves || !version)
            return std::nullopt;
        return std::pair{*saves, *version};
    }

    // The operations below end the current step: the caller awaits them next.
    CloudSyncResumption<TransportResult<QString>> accountIdentifier() {
        step.pause();
        CloudSyncTransport *const remoteStore = transport;
        return CloudSyncResumption<TransportResult<QString>>(
            alive, [remoteStore](auto report) { remoteStore->accountIdentifier(std::move(report)); });
    }
    CloudSyncResumption<TransportResult<QList<CloudSyncEntry>>> fetchAll() {
        step.pause();
        CloudSyncTransport *const remoteStore = transport;
        return CloudSyncResumption<TransportResult<QList<CloudSyncEntry>>>(
            alive, [remoteStore](auto report) { remoteStore->fetchAll(std::move(report)); });
    }
    CloudSyncResumption<QList<std::optional<CloudSyncFailure>>>
    saveAll(const QList<CloudSyncEntry> &entries) {
        step.pause();
        CloudSyncTransport *const remoteStore = transport;
        return CloudSyncResumption<QList<std::optional<CloudSyncFailure>>>(
            alive, [remoteStore, entries](auto report) { remoteStore->saveAll(entries, std::move(report)); });
    }
    // A turn of the event loop, with nothing else to wait for.
    CloudSyncResumption<bool> nextTurn() {
        step.pause();
        return CloudSyncResumption<bool>(alive, [](auto report) { report(true); });
    }
};

// The pass runs on its own (nobody awaits it) and reports through `done`; its stages keep what they
// carry from one to the next in `run`.
CloudSyncTask CloudSyncPass::perform(ModelContext *target, PassControl control,
                                     std::function<void(PassResult)> done) {
    Run run(*this, target, std::move(control));
    auto pass = stages(run);
    PassResult result = co_await pass;
    run.step.pause();
    done(std::move(result));
}

// The stages in order. The journal is brought up to date with the store before anything is fetched;
// then fetch, merge, apply, record and upload follow, and when another computer saved one of the
// uploaded records first, the pass fetches and merges again from there. (The tables are static: a
// temporary list would live across the awaits.)
CloudSyncStage<CloudSyncPass::PassResult> CloudSyncPass::stages(Run &run) {
    static constexpr Stage preparing[] = {&CloudSyncPass::signIn, &CloudSyncPass::loadJournal,
                                          &CloudSyncPass::checkJournalOwner, &CloudSyncPass::prepareSnapshot,
                                          &CloudSyncPass::foldStore};
    static constexpr Stage exchanging[] = {&CloudSyncPass::fetchRemote, &CloudSyncPass::mergeRemote,
                                           &CloudSyncPass::applyMerge, &CloudSyncPass::recordMerge,
                                           &CloudSyncPass::uploadDifferences};
    for (const Stage stage : preparing) {
        auto running = (this->*stage)(run);
        Ending ended = co_await running;
        if (ended)
            co_return std::move(*ended);
    }
    for (int attempts = 0;; ++attempts) {
        for (const Stage stage : exchanging) {
            auto running = (this->*stage)(run);
            Ending ended = co_await running;
            if (ended)
                co_return std::move(*ended);
        }
        if (run.uploadFailure) {
            // Another computer saved first: fetch again and merge with its version, twice at most.
            if (run.uploadFailure->isServerRecordChanged() && attempts < 2)
                continue;
            co_return failed(*run.uploadFailure);
        }
        auto compare = compareFinal(run);
        PassResult result = co_await compare;
        co_return result;
    }
}

// Who is signed in: the journal must belong to that account, and every request after it must still
// see it.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::signIn(Run &run) {
    if (run.cancelled())
        co_return cancelled();
    auto askAccount = run.accountIdentifier();
    const TransportResult<QString> signedIn = co_await askAccount;
    run.step.resume();
    if (!signedIn)
        co_return failed(signedIn.error());
    run.account = signedIn.value();
    if (run.control.shouldEnd())
        co_return cancelled();
    co_return std::nullopt;
}

// The journal, read on a pool thread unless the file is as this object left it. A missing file is
// an empty journal, to be written once the store is folded into it.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::loadJournal(Run &run) {
    const FileStamp known = m_remembered ? m_remembered->stamp : FileStamp();
    run.step.pause();
    auto readJournal = [file = run.journalFile, known] {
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
    auto journalRead = offThread(run.alive, run.runner, OffThreadWork::journalRead, std::move(readJournal));
    JournalRead loaded = co_await journalRead;
    run.step.resume();
    if (run.cancelled())
        co_return cancelled();
    switch (loaded.kind) {
    case JournalRead::Kind::missing:
        run.journalChanged = true;
        break;
    case JournalRead::Kind::unchanged:
        run.journal = m_remembered->journal;
        break;
    case JournalRead::Kind::read:
        if (!*loaded.journal)
            co_return failed(loaded.journal->error().description());
        run.journal = std::move(*loaded.journal).value();
        keepJournal(run.journal, loaded.stamp);
        break;
    }
    co_return std::nullopt;
}

// A journal of another format version is not touched; one of another account means the user signed
// in as someone else, whose records must not mix with this history. A journal without an account
// becomes the signed-in one's.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::checkJournalOwner(Run &run) {
    if (run.journal.version != CloudSyncJournal::currentVersion)
        co_return failed(CloudSyncError::unsupportedJournal);
    if (run.journal.accountID && *run.journal.accountID != run.account)
        co_return failed(CloudSyncError::accountChanged);
    if (run.journal.accountID != run.account) {
        run.journal.accountID = run.account;
        run.journalChanged = true;
    }
    co_return std::nullopt;
}

// Saves pending edits, then readies the snapshot the store follows. The first snapshot of a process
// reads the whole history: on a pool thread through a connection of its own where the store allows
// one, while the event loop runs (what is saved meanwhile is read again here); else, and when too
// much changed during a few such reads, a slice at a time here, with the event loop given back
// between slices and the texts judged on pool threads. Slices are sized to what the store and the
// machine allow in a short stretch.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::prepareSnapshot(Run &run) {
    if (const auto error = run.context->save())
        co_return failed(error->description());
    for (int reads = 0; reads < maximumSnapshotReads; ++reads) {
        std::optional<std::function<CloudSyncStoreBridge::FirstSnapshot()>> reader =
            m_bridge.firstSnapshotReader(*run.context);
        if (!reader)
            break;
        auto reading = offThread(run.alive, run.runner, OffThreadWork::readSnapshot, std::move(*reader));
        run.step.pause();
        CloudSyncStoreBridge::FirstSnapshot read = co_await reading;
        run.step.resume();
        const bool taken = !run.cancelled() && m_bridge.takeFirstSnapshot(*run.context, read);
        release(run.runner, std::move(read));
        if (run.cancelled())
            co_return cancelled();
        if (taken)
            co_return std::nullopt;
    }
    QElapsedTimer sliceTime; // since the stretch began: the last slice's end and this one's reading
    sliceTime.start();
    for (int sliceSize = firstSliceSize;;) {
        const StoreResult<CloudSyncStoreBridge::SnapshotSlice> slice =
            m_bridge.readSnapshotSlice(*run.context, sliceSize);
        if (!slice)
            co_return failed(slice.error().description());
        if (slice->complete)
            break;
        const qint64 readMs = sliceTime.elapsed();
        sliceSize = readMs > sliceStepMs       ? std::max(smallestSlice, sliceSize / 2)
                    : readMs < sliceStepMs / 3 ? std::min(largestSlice, sliceSize * 2)
                                               : sliceSize;
        QList<QString> texts = slice->unjudged;
        auto judge = offThread(run.alive, run.runner, OffThreadWork::judgeTexts,
                               [texts] { return CloudSyncStoreBridge::judgeTexts(texts); });
        run.step.pause();
        const QList<bool> verdicts = co_await judge;
        run.step.resume();
        sliceTime.restart();
        if (run.cancelled())
            co_return cancelled();
        const bool prepared = m_bridge.finishSnapshotSlice(texts, verdicts);
        release(run.runner, std::move(texts));
        if (prepared)
            break;
    }
    co_return std::nullopt;
}

// The first fold: the store as the snapshot holds it goes into the journal, which is written before
// anything is fetched. Folded on a pool thread; edits made meanwhile are folded after the fetch.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::foldStore(Run &run) {
    {
        const auto local = run.snapshot();
        if (!local)
            co_return failed(local.error().description());
        auto fold =
            offThread(run.alive, run.runner, OffThreadWork::fold,
                      [journal = std::move(run.journal), snapshot = *local, at = run.now()]() mutable {
                          const bool changed = journal.update(snapshot, at);
                          return std::pair{std::move(journal), changed};
                      });
        run.step.pause();
        std::pair<CloudSyncJournal, bool> folded = co_await fold;
        run.step.resume();
        run.journal = std::move(folded.first);
        run.journalChanged = folded.second || run.journalChanged;
    }
    if (run.journalChanged) {
        auto firstWrite = writeJournal(run);
        const Ending ended = co_await firstWrite;
        co_return ended;
    }
    co_return std::nullopt;
}

// Every remote entry, then the account again: a sign-in that changed during the fetch must not have
// this history merged into it.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::fetchRemote(Run &run) {
    auto fetch = run.fetchAll();
    TransportResult<QList<CloudSyncEntry>> fetched = co_await fetch;
    run.step.resume();
    if (!fetched)
        co_return failed(fetched.error());
    run.remote = fetched.value();
    run.skipped = run.transport->skippedRecords();
    if (run.cancelled())
        co_return cancelled();
    auto askAccountAgain = run.accountIdentifier();
    const TransportResult<QString> stillSignedIn = co_await askAccountAgain;
    run.step.resume();
    if (!stillSignedIn)
        co_return failed(stillSignedIn.error());
    if (stillSignedIn.value() != run.account)
        co_return failed(CloudSyncError::accountChanged);
    if (run.cancelled())
        co_return cancelled();
    co_return std::nullopt;
}

// Edits made while the pass waited are folded in with their own times and merged with the remote
// entries, on a pool thread. A result is taken only if the store is still as the snapshot it came
// from, so that applying it writes over no edit the merge has not seen; else the work is done again
// from the journal as it was, and after a few tries here, where nothing can come between.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::mergeRemote(Run &run) {
    for (int tries = 0; !run.merged; ++tries) {
        if (const auto error = run.context->save())
            co_return failed(error->description());
        auto local = run.snapshot();
        if (!local)
            co_return failed(local.error().description());
        const auto before = run.storeStamp();
        if (!before || tries == maximumMergeTries) {
            run.merged = CloudSyncPassMerge::compute(run.journal, *local, run.remote, run.now());
            run.mergedFrom = std::move(*local);
            break;
        }
        auto work =
            offThread(run.alive, run.runner, OffThreadWork::merge,
                      [journal = run.journal, snapshot = *local, remote = run.remote, at = run.now()] {
                          return CloudSyncPassMerge::compute(journal, snapshot, remote, at);
                      });
        run.step.pause();
        CloudSyncPassMerge computed = co_await work;
        run.step.resume();
        if (run.cancelled())
            co_return cancelled();
        if (run.storeStamp() == before) {
            run.merged = std::move(computed);
            run.mergedFrom = std::move(*local);
        } else {
            release(run.runner, std::move(computed));
        }
    }
    // The remote entries are not needed any more; letting them go costs time of its own.
    release(run.runner, std::exchange(run.remote, {}));
    co_return std::nullopt;
}

// The remote winners go into the store, marked as remote changes so that they start no sync of
// their own; what remains to upload is what the remote side lacks, less the records it could not
// read.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::applyMerge(Run &run) {
    CloudSyncPassMerge &merged = *run.merged;
    if (!merged.winners)
        co_return failed(CloudSyncError::invalidRecord);
    run.journal = std::move(merged.journal);
    run.journalChanged = merged.journalChanged;
    if (!merged.winners->isEmpty()) {
        run.control.setApplyingRemote(true);
        const std::optional<StoreError> error = m_bridge.applyRemote(*merged.winners, *run.context);
        if (error)
            run.context->rollback();
        run.control.setApplyingRemote(false);
        if (error)
            co_return failed(error->description());
    }
    // The snapshot the store follows takes the journal's texts where they are equal, so that the
    // next fold and the final comparison compare the same objects.
    if (merged.sharedSnapshot &&
        !m_bridge.takeSharedSnapshot(*run.mergedFrom, std::move(*merged.sharedSnapshot)))
        m_bridge.shareTexts(run.journal);
    release(run.runner, std::exchange(run.mergedFrom, std::nullopt));
    run.uploads = std::move(merged.uploads);
    if (!run.skipped.isEmpty()) {
        const QSet<QString> unreadable(run.skipped.cbegin(), run.skipped.cend());
        run.uploads.removeIf([&](const QString &key) { return unreadable.contains(key); });
    }
    release(run.runner, std::exchange(run.merged, std::nullopt));
    co_return std::nullopt;
}

// The merge result is written before anything is uploaded, so that a pass cut short by a failed
// upload does not merge the same entries again.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::recordMerge(Run &run) {
    if (!run.journalChanged && m_remembered) {
        // Only the sharing of texts changed, not the file's contents: the journal as it is now is
        // what the next pass starts from.
        keepJournal(run.journal, m_remembered->stamp);
    }
    if (run.journalChanged) {
        auto mergeWrite = writeJournal(run);
        const Ending ended = co_await mergeWrite;
        co_return ended;
    }
    // What follows need not run in the same stretch: the event loop gets a turn first, as a write
    // would have given it.
    auto turn = run.nextTurn();
    co_await turn;
    run.step.resume();
    if (run.cancelled())
        co_return cancelled();
    co_return std::nullopt;
}

// Uploads what differs, collections before items, a batch of entries at a time, checking before
// each batch that the account is still the one signed in. A failed upload ends the stage with the
// failure in `run.uploadFailure`: the caller decides whether to fetch again.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::uploadDifferences(Run &run) {
    run.uploadFailure.reset();
    for (qsizetype position = 0; position < run.uploads.size() && !run.uploadFailure;) {
        const QList<CloudSyncEntry> batch = nextUploadBatch(run.uploads, position, run.journal);
        if (run.cancelled())
            co_return cancelled();
        auto askUploader = run.accountIdentifier();
        const TransportResult<QString> uploader = co_await askUploader;
        run.step.resume();
        if (!uploader) {
            run.uploadFailure = uploader.error();
            break;
        }
        if (uploader.value() != run.account)
            co_return failed(CloudSyncError::accountChanged);
        if (run.cancelled())
            co_return cancelled();
        auto upload = run.saveAll(batch);
        const QList<std::optional<CloudSyncFailure>> outcomes = co_await upload;
        run.step.resume();
        run.uploadFailure = firstFailure(outcomes);
    }
    co_return std::nullopt;
}

// A change to the store after the last fold asks for one more pass. The comparison reads the
// snapshot afresh, so it may follow a turn of the event loop.
CloudSyncStage<CloudSyncPass::PassResult> CloudSyncPass::compareFinal(Run &run) {
    auto turn = run.nextTurn();
    co_await turn;
    run.step.resume();
    if (run.cancelled())
        co_return cancelled();
    if (run.context->hasChanges()) {
        // Unsaved edits are changes after the last fold; the next pass saves and folds them.
        // (A snapshot that must see unsaved edits reads the whole history.)
        run.control.requestResync();
        co_return succeeded(run.skipped);
    }
    const auto after = run.snapshot();
    if (!after)
        co_return failed(after.error().description());
    // Compared on a pool thread where the store can tell whether it changed meanwhile; such a
    // change is one after the last fold too.
    bool held;
    if (const auto before = run.storeStamp()) {
        auto compare =
            offThread(run.alive, run.runner, OffThreadWork::finalComparison,
                      [journal = run.journal, snapshot = *after] { return journal.holdsPayloads(snapshot); });
        run.step.pause();
        held = co_await compare;
        run.step.resume();
        if (run.context && run.storeStamp() != before)
            held = false;
    } else {
        held = run.journal.holdsPayloads(*after);
    }
    if (!held)
        run.control.requestResync();
    co_return succeeded(run.skipped);
}

// The journal bytes are encoded and written on a pool thread from a copy; the pass waits for the
// write before it goes on, and keeps what it wrote as the journal the next pass starts from.
CloudSyncStage<CloudSyncPass::Ending> CloudSyncPass::writeJournal(Run &run) {
    // A stopped pass writes nothing more: the next pass starts from the journal as it was.
    if (run.cancelled())
        co_return cancelled();
    run.step.pause();
    auto write = offThread(run.alive, run.runner, OffThreadWork::journalWrite,
                           [file = run.journalFile, journal = run.journal]() -> std::optional<QString> {
                               return file->write(journal);
                           });
    const std::optional<QString> error = co_await write;
    run.step.resume();
    if (error)
        co_return failed(*error);
    keepJournal(run.journal, stampOf(run.journalFile->path()));
    co_return std::nullopt;
}

// The journal this object keeps between passes. The one it replaces may be the last holder of a
// whole history's texts (a journal read from its file): it is let go on a pool thread.
void CloudSyncPass::keepJournal(const CloudSyncJournal &journal, FileStamp stamp) {
    if (m_remembered)
        release(m_runner, std::exchange(m_remembered->journal, journal));
    m_remembered = Remembered{journal, stamp};
}

CloudSyncService::Pass makeDefaultSyncPass(std::shared_ptr<CloudSyncTransport> transport) {
    return CloudSyncPass::asServicePass(
        std::make_shared<CloudSyncPass>(std::move(transport), CloudSyncJournalFile::defaultPath()));
}

CloudSyncService::Pass makeDefaultSyncPass(const UserDefaults &settings) {
    return makeDefaultSyncPass(
        std::make_shared<CloudRecordTransport>([&settings]() -> std::shared_ptr<platform::CloudDatabase> {
            return platform::CloudDatabaseFactory::fromSettings(settings);
        }));
}
