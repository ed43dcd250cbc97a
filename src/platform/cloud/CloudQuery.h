#pragma once

#include "platform/cloud/CloudDatabaseError.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/system/ValueOrError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// All records of one type in one zone, a page at a time: the first page has no cursor, each
// further one the cursor of the page before.
struct CloudQuery {
    QString recordType;
    QString zoneName = CloudRecord::defaultZoneName();
    int resultsLimit = 200;
    // Opaque to the caller: passed back exactly as a page gave it.
    std::optional<QString> cursor;
};

struct CloudQueryPage {
    // In the store's order; a record that could not be read is a failed result in its place.
    QList<ValueOrError<CloudRecord, CloudDatabaseError>> results;
    // The record name of each result, in the same order, so that a failed one can be told too.
    QStringList names;
    // Present when more records follow.
    std::optional<QString> cursor;
};

} // namespace platform
