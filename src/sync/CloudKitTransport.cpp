#include "sync/CloudKitTransport.h"

#include "sync/CloudSyncError.h"

#include <QCoreApplication>
#include <QMetaObject>

using platform::CloudAccountStatus;
using platform::CloudDatabase;
using platform::CloudQuery;
using platform::CloudQueryPage;
using platform::CloudRecord;
using platform::CloudResult;
using platform::CloudSaveResults;

struct CloudKitTransport::Fetch {
    QList<CloudSyncEntry> entries;
    FetchCallback done;
};

CloudKitTransport::CloudKitTransport(DatabaseFactory makeDatabase)
    : m_makeDatabase(std::move(makeDatabase)) {}

CloudKitTransport::~CloudKitTransport() = default;

CloudDatabase &CloudKitTransport::database() {
    if (!m_database)
        m_database = m_makeDatabase();
    return *m_database;
}

void CloudKitTransport::accountIdentifier(AccountCallback done) {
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

void CloudKitTransport::fetchAll(FetchCallback done) {
    m_state->records.clear();
    auto fetch = std::make_shared<Fetch>();
    fetch->done = std::move(done);
    fetchPage(fetch, std::nullopt);
}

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
        for (const auto &result : page->results) {
            if (!result)
                return fetch->done(CloudSyncFailure(result.error()));
            const CloudRecord &record = result.value();
            const auto field = record.fields.constFind(payloadField());
            const QByteArray *bytes =
                field == record.fields.cend() ? nullptr : std::get_if<QByteArray>(&*field);
            // An entry larger than any save could have made is refused before it is parsed.
            if (!bytes || bytes->size() > CloudSyncEntry::maximumEncodedSize)
                return fetch->done(CloudSyncFailure(CloudSyncError::invalidRecord));
            const auto known = state->decoded.constFind(record.recordName);
            if (known != state->decoded.cend() && known->bytes == *bytes) {
                state->records.insert(record.recordName, record);
                fetch->entries.append(known->entry);
                continue;
            }
            CloudSyncReadResult<CloudSyncEntry> entry = CloudSyncEntry::fromJson(*bytes);
            if (!entry)
                return fetch->done(CloudSyncFailure(entry.error()));
            if (!entry->isValid() || entry->key != record.recordName)
                return fetch->done(CloudSyncFailure(CloudSyncError::invalidRecord));
            state->records.insert(entry->key, record);
            state->decoded.insert(entry->key, DecodedEntry{*bytes, entry.value()});
            fetch->entries.append(std::move(entry).value());
        }
        if (page->cursor)
            return fetchPage(fetch, page->cursor);
        fetch->done(std::move(fetch->entries));
    });
}

void CloudKitTransport::save(const CloudSyncEntry &entry, SaveCallback done) {
    const QByteArray bytes = entry.toJson();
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
        if (result == results->cend())
            return done(CloudSyncFailure(CloudSyncError::invalidRecord));
        if (!*result)
            return done(CloudSyncFailure(result->error()));
        state->records.insert(key, result->value());
        done(std::nullopt);
    });
}
