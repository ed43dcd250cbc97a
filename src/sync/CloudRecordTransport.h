#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudRecord.h"
#include "sync/CloudSyncTransport.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// The transport the application uses: each sync entry is one record of the user's private record
// database, type "KestrovaSyncRecord", named by the entry's key, whose "payload" bytes are the
// entry's JSON. A save goes through only if the record is still the version this object last read
// or saved, so another computer's change is never overwritten unseen. A fetched record that cannot
// be taken as a valid entry is left out (and named by skippedRecords()); only a failure of the
// account, permissions, the network or the service ends a fetch.
//
// Confined to the thread that made it. At most one operation is in flight at a time.
class CloudRecordTransport : public CloudSyncTransport {
public:
    using DatabaseFactory = std::function<std::shared_ptr<platform::CloudDatabase>()>;

    static QString recordType() { return QStringLiteral("KestrovaSyncRecord"); }
    static QString payloadField() { return QStringLiteral("payload"); }

    // The database is made by the factory on first use and kept for the life of the object.
    explicit CloudRecordTransport(DatabaseFactory makeDatabase);
    ~CloudRecordTransport() override;

    void accountIdentifier(AccountCallback done) override;
    void fetchAll(FetchCallback done) override;
    void save(const CloudSyncEntry &entry, SaveCallback done) override;
    void saveAll(const QList<CloudSyncEntry> &entries, SaveAllCallback done) override;
    QStringList skippedRecords() const override { return m_state->skipped; }

    // Whether a failure of one record of a fetched page ends the fetch (the account, permissions,
    // the network or the service), rather than leaving that record out.
    static bool endsFetch(const platform::CloudDatabaseError &recordError);

    // The records read by the last fetch and those saved since, by record name.
    const QHash<QString, platform::CloudRecord> &records() const { return m_state->records; }

private:
    struct DecodedEntry {
        QByteArray bytes;
        CloudSyncEntry entry;
    };
    struct State {
        QHash<QString, platform::CloudRecord> records;
        // The valid entry each record name's payload bytes decoded to at the last fetch: the same
        // bytes give the same entry, so a fetch with little changed decodes and checks little.
        QHash<QString, DecodedEntry> decoded;
        // The records the last fetch left out, in the order read.
        QStringList skipped;
    };
    struct Fetch;

    platform::CloudDatabase &database();
    void fetchPage(std::shared_ptr<Fetch> fetch, std::optional<QString> cursor);

    DatabaseFactory m_makeDatabase;
    std::shared_ptr<platform::CloudDatabase> m_database;
    // Callbacks hold it weakly: a result that arrives after the transport is gone is dropped.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
