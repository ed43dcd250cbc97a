/*
 * Exchanges sync entries with a CloudDatabase, where each entry is the JSON payload of a record
 * named by the entry's key. A fetch walks the query page by page, decodes payloads it has not met
 * before on the thread pool and gathers the entries in one Fetch until no cursor is left. The
 * records it read stay in m_state, and a save builds on them, so the fetch should be finished
 * before saving. Pending callbacks hold m_state weakly, and once the transport is gone they return
 * without calling `done`.
 */
#include "sync/CloudKitTransport.h"

#include "sync/CloudSyncError.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent>

using platform::CloudAccountStatus;
using platform::CloudDatabase;
using platform::CloudQuery;
using platform::CloudQueryPage;
using platform::CloudRecord;
using platform::CloudResult;
using platform::CloudSaveResults;

// Handed from page to page by shared pointer, so the entries pile up in one list and `done` gets
// either all of them or a failure.
struct CloudKitTransport::Fetch {
    QList<CloudSyncEntry> entries;
    FetchCallback done;
};

CloudKitTransport::CloudKitTransport(DatabaseFactory makeDatabase)
    : m_makeDatabase(std::move(makeDatabase)) {}

CloudKitTransport::~CloudKitTransport() = default;

// Makes the database on first use and keeps it; the constructor merely stores the factory. The
// factory has to return a database, since its result is dereferenced at once.
CloudDatabase &CloudKitTransport::database() {
    if (!m_database)
        m_database = m_makeDatabase();
    return *m_database;
}

void CloudKitTransport::accountIdentifier(AccountCallback done) {
    // The weak pointer tells whether the transport still exists. It is tested before `this` is
    // touched, because the second request below goes through database().
    std::weak_ptr<State> alive = m_state;
    database().accountStatus([this, alive, done](CloudResult<CloudAccountStatus> status) {
        if (alive.expired())
            return;
        if (!status)
            return done(CloudSyncFailure(status.error()));
        // A request that worked can still report an account that cannot be used; that becomes a
        // failure here, and the user's name is not asked for.
        if (*status != CloudAccountStatus::available)
            return done(CloudSyncFailure(CloudSyncError::accountUnavailable));
        database().userRecordName([alive, done](CloudResult<QString> name) {
            if (alive.expired())
                return;
            if (!name)
                return done(CloudSyncFailure(name.error()));
            done(name.value());
        });
    });
}

void CloudKitTransport::fetchAll(FetchCallback done) {
    // The last fetch's records are let go on a pool thread: freeing a whole store's worth of them
    // would hold this thread.
    const qsizetype known = m_state->records.size();
    QThreadPool::globalInstance()->start([old = std::make_shared<QHash<QString, CloudRecord>>(std::exchange(
                                              m_state->records, {}))]() mutable { old.reset(); });
    // `known` was counted before the exchange emptied the hash. The last fetch's size is the best
    // guess for this one and spares rehashing while the pages come in.
    m_state->records.reserve(known);
    // Records and skipped names start afresh, but `decoded` is kept: it lets this fetch reuse
    // entries whose bytes did not change.
    m_state->skipped.clear();
    auto fetch = std::make_shared<Fetch>();
    fetch->entries.reserve(known);
    fetch->done = std::move(done);
    fetchPage(fetch, std::nullopt);
}

namespace {

// A record's entry read and checked, off the main thread.
struct CheckedEntry {
    // Absent when the bytes could not be parsed; `valid` then stays false. An entry that parsed
    // but failed its own check is present with `valid` false.
    std::optional<CloudSyncEntry> entry;
    bool valid = false;
};

// Answers null when the payload field is missing or holds something other than bytes. The pointer
// leads into `record` and lasts no longer than it does.
const QByteArray *payloadBytes(const CloudRecord &record) {
    const auto field = record.fields.constFind(CloudKitTransport::payloadField());
    return field == record.fields.cend() ? nullptr : std::get_if<QByteArray>(&*field);
}

// A store that did not read a record again hands back the bytes it kept: the same bytes in
// memory need no comparison.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    // The sizes are compared too, since two arrays can start at the same address and differ in
    // length. Equal bytes in separate buffers still match through the last comparison.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// Asks for one page and, once it is handled, for the next by its cursor; an absent cursor asks for
// the first page. A failed query ends the whole fetch, and the entries gathered so far are not
// delivered.
void CloudKitTransport::fetchPage(std::shared_ptr<Fetch> fetch, std::optional<QString> cursor) {
    CloudQuery query;
    query.recordType = recordType();
    query.resultsLimit = CloudDatabase::defaultPageSize;
    query.cursor = std::move(cursor);
    std::weak_ptr<State> alive = m_state;
    database().queryRecords(query, [this, alive, fetch](CloudResult<CloudQueryPage> page) {
        std::shared_ptr<State> state = alive.lock();
        if (!state)
            return;
        if (!page)
            return fetch->done(CloudSyncFailure(page.error()));
        // The entries not known from the last fetch are decoded and checked on the thread pool,
        // all of a page at once; the page is then handled in order, here. Each record is looked up
        // once: the known entries are taken now.
        QList<QByteArray> unknown;
        // One slot per result, by position. A slot stays empty for a failed result, a missing or
        // oversized payload, and a payload still to be decoded.
        QList<std::optional<CloudSyncEntry>> knownEntries(page->results.size());
        for (qsizetype i = 0; i < page->results.size(); ++i) {
            const auto &result = page->results.at(i);
            const QByteArray *bytes = result ? payloadBytes(result.value()) : nullptr;
            // The second loop makes this same test before it takes a checked entry. The two must
            // stay alike, or decoded entries would be paired with the wrong records.
            if (!bytes || bytes->size() > CloudSyncEntry::maximumEncodedSize)
                continue;
            const auto known = state->decoded.constFind(result->recordName);
            if (known != state->decoded.cend() && sameBytes(known->bytes, *bytes))
                knownEntries[i] = known->entry;
            else
                unknown.append(*bytes);
        }
        auto handle = [this, alive, fetch, knownEntries = std::move(knownEntries),
                       page = std::move(page).value()](QList<CheckedEntry> checked) mutable {
            std::shared_ptr<State> state = alive.lock();
            if (!state)
                return;
            // Position in `checked`, which holds the queued payloads only. With results known,
            // failed, new, oversized, new, `checked` has two items: the third result takes item 0
            // and the fifth takes item 1.
            qsizetype next = 0;
            for (qsizetype i = 0; i < page.results.size(); ++i) {
                const auto &result = page.results.at(i);
                if (!result) {
                    if (endsFetch(result.error()))
                        return fetch->done(CloudSyncFailure(result.error()));
                    // A failed result carries no record, so its name comes from the page's list of
                    // names at the same position.
                    if (i < page.names.size())
                        state->skipped.append(page.names.at(i));
                    continue;
                }
                const CloudRecord &record = result.value();
                if (knownEntries[i]) {
                    state->records.insert(record.recordName, record);
                    fetch->entries.append(std::move(*knownEntries[i]));
                    continue;
                }
                const QByteArray *bytes = payloadBytes(record);
                // An entry larger than any save could have made is refused before it is parsed.
                if (!bytes || bytes->size() > CloudSyncEntry::maximumEncodedSize) {
                    state->skipped.append(record.recordName);
                    continue;
                }
                CheckedEntry &entry = checked[next++];
                // The key must equal the record's name, because save() looks the record up by the
                // entry's key.
                if (!entry.entry || !entry.valid || entry.entry->key != record.recordName) {
                    state->skipped.append(record.recordName);
                    state->decoded.remove(record.recordName);
                    continue;
                }
                state->records.insert(record.recordName, record);
                // The entry is copied into the cache before the next line moves it away.
                state->decoded.insert(record.recordName, DecodedEntry{*bytes, *entry.entry});
                fetch->entries.append(std::move(*entry.entry));
            }
            if (page.cursor)
                return fetchPage(fetch, page.cursor);
            fetch->done(std::move(fetch->entries));
        };
        if (unknown.isEmpty())
            return handle({});
        auto *watcher = new QFutureWatcher<CheckedEntry>();
        // Connected before the future is set, so that a quick finish is not missed. The
        // application object as context brings the handler to its thread, and the watcher, which
        // has no parent, deletes itself there.
        QObject::connect(watcher, &QFutureWatcherBase::finished, QCoreApplication::instance(),
                         [watcher, handle = std::move(handle)]() mutable {
                             QList<CheckedEntry> checked = watcher->future().results();
                             watcher->deleteLater();
                             handle(std::move(checked));
                         });
        // The results keep the order of `unknown`, which the position counting in `handle` relies
        // on.
        watcher->setFuture(QtConcurrent::mapped(std::move(unknown), [](const QByteArray &bytes) {
            CheckedEntry checked;
            CloudSyncReadResult<CloudSyncEntry> entry = CloudSyncEntry::fromJson(bytes);
            if (!entry)
                return checked;
            checked.valid = entry->isValid();
            checked.entry = std::move(entry).value();
            return checked;
        }));
    });
}

// Tells a failure of the connection, service or account from one of a single record. Passing over
// the former would deliver a short list as if it were a complete fetch.
bool CloudKitTransport::endsFetch(const platform::CloudDatabaseError &recordError) {
    using platform::CloudDatabaseError;
    switch (recordError.code) {
    case CloudDatabaseError::networkUnavailable:
    case CloudDatabaseError::networkFailure:
    case CloudDatabaseError::serviceUnavailable:
    case CloudDatabaseError::requestRateLimited:
    case CloudDatabaseError::zoneBusy:
    case CloudDatabaseError::notAuthenticated:
    case CloudDatabaseError::permissionFailure:
    case CloudDatabaseError::quotaExceeded:
        return true;
    default:
        // A damaged, oversized or unreadable record, or one that went away: that record alone.
        return false;
    }
}

void CloudKitTransport::save(const CloudSyncEntry &entry, SaveCallback done) {
    const QByteArray bytes = entry.toJson();
    // A payload of exactly the maximum size passes, as it does in the fetch, so what can be saved
    // can also be read back.
    if (bytes.size() > CloudSyncEntry::maximumEncodedSize) {
        // Reported after the call returns, like every other outcome.
        std::weak_ptr<State> alive = m_state;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, done] {
                if (!alive.expired())
                    done(CloudSyncFailure(CloudSyncError::recordTooLarge));
            },
            Qt::QueuedConnection);
        return;
    }
    // Starting from the record last read or saved keeps its other fields and lets the store tell
    // whether it changed since. An unknown key yields a default record with an empty name, which
    // is then set up as a new one.
    CloudRecord record = m_state->records.value(entry.key);
    if (record.recordName.isEmpty()) {
        record.recordType = recordType();
        record.recordName = entry.key;
    }
    record.fields.insert(payloadField(), bytes);
    const QString key = entry.key;
    std::weak_ptr<State> alive = m_state;
    database().saveRecordsIfUnchanged({record}, [alive, key, done](CloudResult<CloudSaveResults> results) {
        std::shared_ptr<State> state = alive.lock();
        if (!state)
            return;
        if (!results)
            return done(CloudSyncFailure(results.error()));
        const auto result = results->constFind(key);
        // An answer that does not mention the key counts as a failure, so a save is not taken for
        // done without word of it.
        if (result == results->cend())
            return done(CloudSyncFailure(CloudSyncError::invalidRecord));
        if (!*result)
            return done(CloudSyncFailure(result->error()));
        // The record as the store returned it replaces the old one, so the next save of this key
        // builds on it. `decoded` still has the earlier bytes, so changed ones are decoded at the
        // next fetch.
        state->records.insert(key, result->value());
        done(std::nullopt);
    });
}
