#include "sync/CloudKitSyncPass.h"

#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "sync/CloudKitTransport.h"
#include "sync/CloudSyncFailureMessage.h"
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

PassResult succeeded() {
    return PassResult{};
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

// Revisions compare by their upper-case text, character by character.
QString revisionText(const QUuid &revision) {
    return CloudSyncRecordKey::uuidText(revision);
}

} // namespace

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
                                   Clock now)
    : m_transport(std::move(transport))
    , m_journalFile(std::make_shared<CloudSyncJournalFile>(std::move(journalPath)))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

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
    // Per remote entry: differs from the journal's, equal, or equal with texts of its own.
    enum class Match : char { differs, equal, equalApart };
    std::vector<Match> match(size_t(remote.size()), Match::differs);
    if (same)
        same->reserve(same->size() + remote.size());
    for (qsizetype i = 0; i < remote.size(); ++i) {
        const CloudSyncEntry &entry = remote[i];
        // An entry equal to the journal's own was valid when the journal took it; checking it
        // again would scan every synchronised text for secrets on every pass.
        const auto local = journal.entries.constFind(entry.key);
        if (local != journal.entries.cend() && local->modifiedAt == entry.modifiedAt &&
            local->revision == entry.revision && local->payload == entry.payload) {
            const bool apart = entry.payload && !local->payload->sharesTextsWith(*entry.payload);
            match[size_t(i)] = apart ? Match::equalApart : Match::equal;
            continue;
        }
        if (!entry.isValid())
            return std::nullopt;
    }
    QList<CloudSyncEntry> winners;
    for (qsizetype i = 0; i < remote.size(); ++i) {
        const CloudSyncEntry &entry = remote[i];
        if (match[size_t(i)] != Match::differs) {
            // Neither wins. The journal takes the remote texts, which the transport keeps from
            // fetch to fetch: the next pass compares the same objects instead of every text.
            if (same)
                same->insert(entry.key);
            // (Only then written to: a journal that shares already is not copied.)
            if (match[size_t(i)] == Match::equalApart)
                journal.entries.find(entry.key)->payload = entry.payload;
            continue;
        }
        const auto local = journal.entries.constFind(entry.key);
        bool wins;
        if (local == journal.entries.cend()) {
            wins = true;
        } else if (local->modifiedAt == entry.modifiedAt) {
            // Every computer holding the same two versions picks the same one: the greater revision.
            wins = revisionText(local->revision) < revisionText(entry.revision);
        } else {
            wins = entry.modifiedAt > local->modifiedAt;
        }
        if (wins) {
            journal.entries.insert(entry.key, entry);
            winners.append(entry);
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
    CloudSyncTransport *transport = m_transport.get();
    StepTimer step(m_longestStepMs);
    const auto finish = [&](PassResult result) {
        step.pause();
        done(std::move(result));
    };
    const auto accountIdentifier = [&] {
        step.pause();
        return CloudSyncResumption<TransportResult<QString>>(
            alive, [transport](auto report) { transport->accountIdentifier(std::move(report)); });
    };
    const auto fetchAll = [&] {
        step.pause();
        return CloudSyncResumption<TransportResult<QList<CloudSyncEntry>>>(
            alive, [transport](auto report) { transport->fetchAll(std::move(report)); });
    };
    const auto save = [&](const CloudSyncEntry &entry) {
        step.pause();
        return CloudSyncResumption<std::optional<CloudSyncFailure>>(
            alive, [transport, entry](auto report) { transport->save(entry, std::move(report)); });
    };
    const auto now = [&] { return CloudSyncDate::fromDateTime(self->m_now()); };
    // The journal bytes are encoded and written on a pool thread from a copy; the pass waits for
    // the write before it goes on.
    const auto writeJournal = [&](const CloudSyncJournal &journal) {
        step.pause();
        return onWorkerThread(alive, [file = journalFile, journal]() -> std::optional<QString> {
            return file->write(journal);
        });
    };
    const auto remember = [&](const CloudSyncJournal &journal) {
        self->m_remembered = Remembered{journal, stampOf(journalFile->path())};
    };
    const auto snapshot = [&]() -> StoreResult<CloudSyncJournal::Snapshot> {
        return self->m_bridge.localSnapshot(*context);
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
    auto journalRead = onWorkerThread(alive, std::move(readJournal));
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
        m_remembered = Remembered{journal, loaded.stamp};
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
    // loop given back between slices.
    for (;;) {
        const StoreResult<bool> prepared = self->m_bridge.prepareSnapshotSlice(*context);
        if (!prepared)
            co_return finish(failed(prepared.error().description()));
        if (*prepared)
            break;
        step.pause();
        auto nextTurn = CloudSyncResumption<bool>(alive, [](auto report) { report(true); });
        co_await nextTurn;
        step.resume();
        if (!context || control.shouldEnd())
            co_return finish(cancelled());
    }
    {
        const auto local = snapshot();
        if (!local)
            co_return finish(failed(local.error().description()));
        journalChanged = journal.update(*local, now()) || journalChanged;
    }
    if (journalChanged) {
        auto firstWrite = writeJournal(journal);
        const std::optional<QString> error = co_await firstWrite;
        step.resume();
        if (error)
            co_return finish(failed(*error));
        remember(journal);
    }

    for (int attempts = 0;; ++attempts) {
        // 13-16: every remote entry, then the account again.
        auto fetch = fetchAll();
        const TransportResult<QList<CloudSyncEntry>> fetched = co_await fetch;
        step.resume();
        if (!fetched)
            co_return finish(failed(fetched.error()));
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

        // 17-19 without a break: edits made while the pass waited are folded in with their own
        // times, merged, and the winners applied before any other code can touch the store.
        const QList<CloudSyncEntry> &remote = fetched.value();
        if (const auto error = context->save())
            co_return finish(failed(error->description()));
        const auto local = snapshot();
        if (!local)
            co_return finish(failed(local.error().description()));
        journalChanged = journal.update(*local, now());
        QSet<QString> sameAsRemote;
        const std::optional<QList<CloudSyncEntry>> winners = merge(remote, journal, &sameAsRemote);
        if (!winners)
            co_return finish(failed(CloudSyncError::invalidRecord));
        if (!winners->isEmpty()) {
            journalChanged = true;
            control.setApplyingRemote(true);
            const std::optional<StoreError> error = m_bridge.applyRemote(*winners, *context);
            if (error)
                context->rollback();
            control.setApplyingRemote(false);
            if (error)
                co_return finish(failed(error->description()));
        }
        // The snapshot the store follows takes the journal's texts where they are equal, so that
        // the next fold and the final comparison compare the same objects.
        m_bridge.shareTexts(journal);
        // 20: the merge result, before anything is uploaded.
        if (!journalChanged && m_remembered) {
            // Only the sharing of texts changed, not the file's contents: the journal as it is now
            // is what the next pass starts from.
            m_remembered->journal = journal;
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
            step.pause();
            auto turn = CloudSyncResumption<bool>(alive, [](auto report) { report(true); });
            co_await turn;
            step.resume();
            if (!context || control.shouldEnd())
                co_return finish(cancelled());
        }

        // 21-22: upload what differs, collections before items.
        // Keys the merge found equal to their remote records are compared already; the rest are
        // taken in key order (collections first).
        QStringList candidates;
        for (auto it = journal.entries.cbegin(); it != journal.entries.cend(); ++it) {
            if (!sameAsRemote.contains(it.key()))
                candidates.append(it.key());
        }
        std::sort(candidates.begin(), candidates.end());
        QHash<QString, const CloudSyncEntry *> remoteByKey;
        if (!candidates.isEmpty()) {
            remoteByKey.reserve(remote.size());
            for (const CloudSyncEntry &entry : remote)
                remoteByKey.insert(entry.key, &entry);
        }
        std::optional<CloudSyncFailure> uploadFailure;
        for (const QString &key : std::as_const(candidates)) {
            const CloudSyncEntry entry = journal.entries.value(key);
            if (const CloudSyncEntry *held = remoteByKey.value(key); held && *held == entry)
                continue;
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
            auto upload = save(entry);
            std::optional<CloudSyncFailure> saved = co_await upload;
            step.resume();
            if (saved) {
                uploadFailure = std::move(saved);
                break;
            }
        }
        if (uploadFailure) {
            // Another computer saved first: fetch again and merge with its version, twice at most.
            if (uploadFailure->isServerRecordChanged() && attempts < 2)
                continue;
            co_return finish(failed(*uploadFailure));
        }

        // Final comparison: a change after the last fold asks for one more pass. It reads the
        // snapshot afresh, so it may follow a turn of the event loop.
        step.pause();
        auto turn = CloudSyncResumption<bool>(alive, [](auto report) { report(true); });
        co_await turn;
        step.resume();
        if (!context || control.shouldEnd())
            co_return finish(cancelled());
        if (context->hasChanges()) {
            // Unsaved edits are changes after the last fold; the next pass saves and folds them.
            // (A snapshot that must see unsaved edits reads the whole history.)
            control.requestResync();
            co_return finish(succeeded());
        }
        const auto after = snapshot();
        if (!after)
            co_return finish(failed(after.error().description()));
        if (!journal.holdsPayloads(*after))
            control.requestResync();
        co_return finish(succeeded());
    }
}

CloudKitSyncService::Pass makeDefaultSyncPass(std::shared_ptr<CloudSyncTransport> transport) {
    return CloudKitSyncPass::asServicePass(
        std::make_shared<CloudKitSyncPass>(std::move(transport), CloudSyncJournalFile::defaultPath()));
}

CloudKitSyncService::Pass makeDefaultSyncPass() {
    return makeDefaultSyncPass(
        std::make_shared<CloudKitTransport>([]() -> std::shared_ptr<platform::CloudDatabase> {
            return platform::CloudDatabaseFactory::fromSettings(UserDefaults::standard());
        }));
}
