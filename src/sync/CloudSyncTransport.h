#pragma once

#include "platform/system/ValueOrError.h"
#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncFailure.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The sync subsystem's only way to the remote store: three asynchronous operations. Each callback
// runs exactly once, on the calling thread, after the call has returned. The transport never
// retries, never waits and never deletes a record.
class CloudSyncTransport {
public:
    template <typename T> using Result = ValueOrError<T, CloudSyncFailure>;
    using AccountCallback = std::function<void(Result<QString>)>;
    using FetchCallback = std::function<void(Result<QList<CloudSyncEntry>>)>;
    // Absent: saved.
    using SaveCallback = std::function<void(std::optional<CloudSyncFailure>)>;
    // One outcome per entry, in the entries' order; absent: saved.
    using SaveAllCallback = std::function<void(QList<std::optional<CloudSyncFailure>>)>;

    virtual ~CloudSyncTransport();

    // Text that identifies the signed-in account and stays the same while it stays signed in.
    virtual void accountIdentifier(AccountCallback done) = 0;
    // Every entry stored remotely, at most one per key, in the order read.
    virtual void fetchAll(FetchCallback done) = 0;
    // Afterwards the remote store holds this entry under its key, in place of any earlier one.
    virtual void save(const CloudSyncEntry &entry, SaveCallback done) = 0;
    // Saves entries of distinct keys, each on its own terms as save() would: the remote store may
    // take them in one request and work on several at once, so the outcome of one tells nothing of
    // the others. A failure of the request as a whole is every entry's outcome.
    virtual void saveAll(const QList<CloudSyncEntry> &entries, SaveAllCallback done) = 0;

    // The names of the records the last fetchAll could not read and left out of its entries (a
    // damaged, oversized or foreign record): one such record does not stop the others from
    // syncing, and a pass leaves those keys alone. None by default.
    virtual QStringList skippedRecords() const;
};
