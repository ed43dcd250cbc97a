#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <variant>

namespace platform {

// A field value keeps its type: text is never taken for bytes, nor bytes for text.
using CloudRecordValue = std::variant<QString, QByteArray>;

// One record of a cloud record database, as read or as to be saved. The change tag names the
// version of the store's copy that this record was read from; a record that was never saved has
// none, and a conditional save of it succeeds only when no record of its name exists yet.
struct CloudRecord {
    static QString defaultZoneName() { return QStringLiteral("_defaultZone"); }

    QString recordType;
    QString recordName;
    QString zoneName = defaultZoneName();
    QString changeTag;
    QDateTime modificationDate;
    QHash<QString, CloudRecordValue> fields;

    friend bool operator==(const CloudRecord &a, const CloudRecord &b) = default;
};

} // namespace platform
