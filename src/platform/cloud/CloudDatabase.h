#pragma once

#include "platform/cloud/CloudAccountStatus.h"
#include "platform/cloud/CloudDatabaseError.h"
#include "platform/cloud/CloudQuery.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/system/ValueOrError.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

template <typename T> using CloudResult = ValueOrError<T, CloudDatabaseError>;
template <typename T> using CloudCallback = std::function<void(CloudResult<T>)>;
// The outcome of each record of a save, by record name. A record may be missing from it.
using CloudSaveResults = QHash<QString, CloudResult<CloudRecord>>;

// The private record database of the user's sync account: the few operations sync needs.
//
// Every operation is asynchronous: its callback runs exactly once, on the thread that called it,
// after the call has returned (never inside it), unless the database is destroyed first.
class CloudDatabase {
public:
    static constexpr int defaultPageSize = 200;

    virtual ~CloudDatabase();

    virtual void accountStatus(CloudCallback<CloudAccountStatus> done) = 0;
    // A name for the signed-in account that stays the same while it stays signed in.
    virtual void userRecordName(CloudCallback<QString> done) = 0;
    virtual void queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) = 0;
    // Saves each record only if the store's copy is still the version the record was read from
    // (or, for a record never saved, if there is none); otherwise that record's result is
    // CloudDatabaseError::serverRecordChanged. A saved record comes back with its new change tag.
    // A failure of the request as a whole is the callback's error.
    virtual void saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                        CloudCallback<CloudSaveResults> done) = 0;
};

} // namespace platform
