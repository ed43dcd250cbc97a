/*
 * Exchanges sync entries with a CloudDatabase as records that carry the entry's JSON, and can save
 * many in one request. A fetch reads page after page, has the sync worker pool decode payloads
 * that differ from those it remembers, and delivers the entries after the last page. The records
 * read are kept in m_state, and saves start from those copies, so saving belongs after a finished
 * fetch. A single save is a batch of one, and each batch answers with one outcome per entry, in
 * the order given.
 */
#include "sync/CloudRecordTransport.h"

#include "sync/CloudSyncError.h"

#include "platform/system/WorkerPools.h"

#include <QCoreApplication>
#include <QMetaObject>

using platform::CloudAccountStatus;
using platform::CloudDatabase;
using platform::CloudQuery;
using platform::CloudQueryPage;
using platform::CloudRecord;
using platform::CloudResult;
using platform::CloudSaveResults;

// State of one fetch, shared by the callbacks of its successive pages; it lives until the last of
// them lets go.
struct CloudRecordTransport::Fetch {
    QList<CloudSyncEntry> entries;
    FetchCallback done;
};

CloudRecordTransport::CloudRecordTransport(DatabaseFactory makeDatabase)
    : m_makeDatabase(std::move(makeDatabase)) {}

CloudRecordTransport::~CloudRecordTransport() = default;

// The factory runs at the first request, not at construction, and its database serves all later
// ones. It must not return null, as the result is dereferenced right away.
CloudDatabase &CloudRecordTransport::database() {
    if (!m_database)
        m_database = m_makeDatabase();
    return *m_database;
}

// Two requests in a row: the account's status, then the user's record name. The second is sent
// only if the first reports an available account, and the first failure is the one passed on.
void CloudRecordTransport::accountIdentifier(AccountCallback done) {
    std::weak_ptr<State> alive = m_state;
    database().accountStatus([this, alive, done](CloudResult<CloudAccountStatus> status) {
        if (alive.expired())
            return;
        if (!status)
            return done(CloudSyncFailure(status.error()));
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

void CloudRecordTransport::fetchAll(FetchCallback done) {
    // The last fetch's records are let go on a pool thread: freeing a whole store's worth of them
    // would hold this thread.
    const qsizetype known = m_state->records.size();
    WorkerPools::sync().start([old = std::make_shared<QHash<QString, CloudRecord>>(
                                   std::exchange(m_state->records, {}))]() mutable { old.reset(); });
    m_state->records.reserve(known);
    // `skipped` describes the current fetch alone, while `decoded` outlives it. Clearing `decoded`
    // here as well would make every fetch parse the whole store again.
    m_state->skipped.clear();
    auto fetch = std::make_shared<Fetch>();
    fetch->entries.reserve(known);
    fetch->done = std::move(done);
    fetchPage(fetch, std::nullopt);
}

namespace {

// A record's entry read and checked, off the main thread.
struct CheckedEntry {
    // Both members are needed: an absent entry means the bytes did not parse, and a present one
    // with `valid` false means they parsed into an entry that failed its check.
    std::optional<CloudSyncEntry> entry;
    bool valid = false;
};

const QByteArray *payloadBytes(const CloudRecord &record) {
    const auto field = record.fields.constFind(CloudRecordTransport::payloadField());
    // A field that holds another type than bytes gives null, just like a missing field, and the
    // caller then skips the record.
    return field == record.fields.cend() ? nullptr : std::get_if<QByteArray>(&*field);
}

// A store that did not read a record again hands back the bytes it kept: the same bytes in
// memory need no comparison.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// The steps are query, sort the payloads into known and unknown, decode the unknown ones, then
// handle the page in order. The next page is requested only after that, so entries arrive in the
// store's order and pages do not overlap.
void CloudRecordTransport::fetchPage(std::shared_ptr<Fetch> fetch, std::optional<QString> cursor) {
    CloudQuery query;
    query.recordType = recordType();
    query.resultsLimit = CloudDatabase::defaultPageSize;
    query.cursor = std::move(cursor);
    std::weak_ptr<State> alive = m_state;
    database().queryRecords(query, [this, alive, fetch](CloudResult<CloudQueryPage> page) {
        // Locking keeps the state alive for the whole callback, and a successful lock is also what
        // permits the use of `this` further down.
        std::shared_ptr<State> state = alive.lock();
        if (!state)
            return;
        if (!page)
            return fetch->done(CloudSyncFailure(page.error()));
        // The entries not known from the last fetch are decoded and checked on the thread pool,
        // all of a page at once; the page is then handled in order, here. Each record is looked up
        // once: the known entries are taken now.
        QList<QByteArray> unknown;
        QList<std::optional<CloudSyncEntry>> knownEntries(page->results.size());
        for (qsizetype i = 0; i < page->results.size(); ++i) {
            const auto &result = page->results.at(i);
            const QByteArray *bytes = result ? payloadBytes(result.value()) : nullptr;
            if (!bytes || bytes->size() > CloudSyncEntry::maximumEncodedSize)
                continue;
            const auto known = state->decoded.constFind(result->recordName);
            // The name alone is not enough: a record whose bytes changed since it was decoded has
            // to be parsed again.
            if (known != state->decoded.cend() && sameBytes(known->bytes, *bytes))
                knownEntries[i] = known->entry;
            else
                unknown.append(*bytes);
        }
        // The page and the known entries move into the handler, since it may run long after this
        // callback has returned.
        auto handle = [this, alive, fetch, knownEntries = std::move(knownEntries),
                       page = std::move(page).value()](QList<CheckedEntry> checked) mutable {
            std::shared_ptr<State> state = alive.lock();
            if (!state)
                return;
            qsizetype next = 0;
            for (qsizetype i = 0; i < page.results.size(); ++i) {
                const auto &result = page.results.at(i);
                if (!result) {
                    // Ends the fetch at once, with no further page and no partial list; other
                    // record errors cost only the record they belong to.
                    if (endsFetch(result.error()))
                        return fetch->done(CloudSyncFailure(result.error()));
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
                // `next` advances only for results that were queued for decoding. If a page holds
                // a new, a known and another new record, they use `checked[0]`, `knownEntries[1]`
                // and `checked[1]`.
                CheckedEntry &entry = checked[next++];
                if (!entry.entry || !entry.valid || entry.entry->key != record.recordName) {
                    state->skipped.append(record.recordName);
                    // Any entry remembered for this name came from other bytes, so it is dropped
                    // together with the rejected record.
                    state->decoded.remove(record.recordName);
                    continue;
                }
                // Only accepted records are stored. A later save of a skipped key therefore finds
                // none and sends a record built from scratch.
                state->records.insert(record.recordName, record);
                state->decoded.insert(record.recordName, DecodedEntry{*bytes, *entry.entry});
                fetch->entries.append(std::move(*entry.entry));
            }
            if (page.cursor)
                return fetchPage(fetch, page.cursor);
            fetch->done(std::move(fetch->entries));
        };
        // A page with nothing to decode, usual when little has changed, is handled right here
        // without a trip through the pool.
        if (unknown.isEmpty())
            return handle({});
        // Handed back through the application object; `handle` itself checks that the transport
        // is still there.
        WorkerPools::sync().run(
            QCoreApplication::instance(),
            [unknown = std::move(unknown)] {
                // The handler matches results to records by position, so the list has to come back
                // in the order of `unknown`.
                return WorkerPools::sync().mapped(unknown, [](const QByteArray &bytes) {
                    CheckedEntry checked;
                    CloudSyncReadResult<CloudSyncEntry> entry = CloudSyncEntry::fromJson(bytes);
                    if (!entry)
                        return checked;
                    checked.valid = entry->isValid();
                    checked.entry = std::move(entry).value();
                    return checked;
                });
            },
            std::move(handle));
    });
}

// The listed codes concern the connection, the service or the account, so the remaining records
// would likely fail as well. A code not listed is treated as a matter of one record.
bool CloudRecordTransport::endsFetch(const platform::CloudDatabaseError &recordError) {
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

void CloudRecordTransport::save(const CloudSyncEntry &entry, SaveCallback done) {
    // One entry in gives exactly one outcome back, even when it is refused for its size, so
    // first() has something to take.
    saveAll({entry},
            [done](QList<std::optional<CloudSyncFailure>> outcomes) { done(std::move(outcomes.first())); });
}

void CloudRecordTransport::saveAll(const QList<CloudSyncEntry> &entries, SaveAllCallback done) {
    // Entries too large for a record are refused here and never sent; the others go in one request,
    // each record as this object last read or saved it.
    QList<std::optional<CloudSyncFailure>> outcomes(entries.size());
    QList<CloudRecord> records;
    // Maps each sent record to its entry's position. If the second of three entries is too large,
    // `sent` is 0, 2, and the answer for the second record goes to `outcomes[2]`.
    QList<qsizetype> sent;
    records.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CloudSyncEntry &entry = entries.at(i);
        QByteArray bytes = entry.toJson();
        if (bytes.size() > CloudSyncEntry::maximumEncodedSize) {
            outcomes[i] = CloudSyncFailure(CloudSyncError::recordTooLarge);
            continue;
        }
        // A copy is changed, not the stored record, so a failed save leaves `records` as it was.
        // Fields other than the payload go back as they were read.
        CloudRecord record = m_state->records.value(entry.key);
        if (record.recordName.isEmpty()) {
            record.recordType = recordType();
            record.recordName = entry.key;
        }
        record.fields.insert(payloadField(), std::move(bytes));
        records.append(std::move(record));
        sent.append(i);
    }
    std::weak_ptr<State> alive = m_state;
    // Holds when all entries were refused and also when none were given; the latter reports an
    // empty list.
    if (records.isEmpty()) {
        // Reported after the call returns, like every other outcome.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, done, outcomes = std::move(outcomes)]() mutable {
                if (!alive.expired())
                    done(std::move(outcomes));
            },
            Qt::QueuedConnection);
        return;
    }
    // Taken from the records in the order sent, so `keys` and `sent` run in step and can share one
    // index in the callback.
    QStringList keys;
    keys.reserve(records.size());
    for (const CloudRecord &record : std::as_const(records))
        keys.append(record.recordName);
    database().saveRecordsIfUnchanged(records, [alive, keys, sent, outcomes = std::move(outcomes),
                                                done](CloudResult<CloudSaveResults> results) mutable {
        std::shared_ptr<State> state = alive.lock();
        if (!state)
            return;
        for (qsizetype n = 0; n < keys.size(); ++n) {
            std::optional<CloudSyncFailure> &outcome = outcomes[sent.at(n)];
            // When the request as a whole failed, each sent entry gets that same error, while
            // entries refused earlier keep their own.
            if (!results) {
                outcome = CloudSyncFailure(results.error());
                continue;
            }
            // Answers are looked up by name, so the store may return them in any order. A key
            // without an answer is reported as failed.
            const auto result = results->constFind(keys.at(n));
            if (result == results->cend())
                outcome = CloudSyncFailure(CloudSyncError::invalidRecord);
            else if (!*result)
                outcome = CloudSyncFailure(result->error());
            else
                state->records.insert(keys.at(n), result->value());
        }
        done(std::move(outcomes));
    });
}
