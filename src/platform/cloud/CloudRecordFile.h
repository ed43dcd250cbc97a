#pragma once

#include "platform/cloud/CloudDatabaseError.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/system/ValueOrError.h"

#include <QByteArray>
#include <QString>

namespace platform {

// The bytes of one record kept as a file, by the folder store and on a WebDAV server: a JSON
// object with the record's type, name, modification date, change tag (when the store keeps it in
// the file) and typed fields, bytes in Base64:
//   {"recordType": "…", "recordName": "…", "changeTag": "…", "modificationDate": "…Z",
//    "fields": {"payload": {"bytes": "…"}, "label": {"text": "…"}}}
class CloudRecordFile {
public:
    // No record file is read or written beyond this size: room for the largest sync entry in
    // Base64 and the record's other members.
    static constexpr qint64 maximumSize = 1'300'000;
    // A record's file or resource is its name with this suffix, in a folder and on a server alike.
    static inline const QString suffix = QStringLiteral(".json");

    static QByteArray encode(const CloudRecord &record, bool withChangeTag);
    // Reads a record file strictly: every member of the right type, nothing unknown, the name the
    // one expected. The error says what is wrong without quoting the file.
    static ValueOrError<CloudRecord, CloudDatabaseError>
    decode(const QByteArray &bytes, const QString &expectedName, const QString &zoneName);
    // The error of a file that cannot be taken as a record.
    static CloudDatabaseError damaged(const QString &reason);
};

} // namespace platform
