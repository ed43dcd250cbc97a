/*
 * Converts one record to and from the JSON object that stands for it in a file. Encoding writes
 * the type, name, date and fields, with the change tag as an option; decoding accepts just that
 * shape and stops at the first deviation with an error, so a partly read record is never returned.
 * The zone is not written, so the caller has to supply it when decoding.
 */
#include "platform/cloud/CloudRecordFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace platform {

namespace {

const QString recordTypeKey = QStringLiteral("recordType");
const QString recordNameKey = QStringLiteral("recordName");
const QString changeTagKey = QStringLiteral("changeTag");
const QString modificationDateKey = QStringLiteral("modificationDate");
const QString fieldsKey = QStringLiteral("fields");
const QString bytesKey = QStringLiteral("bytes");
const QString textKey = QStringLiteral("text");

} // namespace

QByteArray CloudRecordFile::encode(const CloudRecord &record, bool withChangeTag) {
    QJsonObject fields;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) {
        QJsonObject value;
        // The member's name carries the value's type, so that decode can restore it: the bytes
        // "hi" become {"bytes":"aGk="}, the text "hi" becomes {"text":"hi"}.
        if (const QByteArray *bytes = std::get_if<QByteArray>(&it.value()))
            value.insert(bytesKey, QString::fromLatin1(bytes->toBase64()));
        else
            value.insert(textKey, std::get<QString>(it.value()));
        fields.insert(it.key(), value);
    }
    QJsonObject object;
    object.insert(recordTypeKey, record.recordType);
    object.insert(recordNameKey, record.recordName);
    if (withChangeTag)
        object.insert(changeTagKey, record.changeTag);
    // An invalid date becomes an empty string here, which decode refuses, so a record needs a
    // valid date to be read back.
    object.insert(modificationDateKey, record.modificationDate.toUTC().toString(Qt::ISODateWithMs));
    object.insert(fieldsKey, fields);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The callers below pass fixed phrases as the reason, which keeps record contents out of the
// message.
CloudDatabaseError CloudRecordFile::damaged(const QString &reason) {
    return CloudDatabaseError(CloudDatabaseError::internalError,
                              QStringLiteral("A sync record could not be read (%1).").arg(reason));
}

ValueOrError<CloudRecord, CloudDatabaseError>
CloudRecordFile::decode(const QByteArray &bytes, const QString &expectedName, const QString &zoneName) {
    // Checked before parsing, so that an oversized file costs no parse. A file of exactly
    // maximumSize bytes still passes.
    if (bytes.size() > maximumSize)
        return CloudDatabaseError(CloudDatabaseError::limitExceeded);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    for (const QString &key : object.keys()) {
        if (key != recordTypeKey && key != recordNameKey && key != changeTagKey &&
            key != modificationDateKey && key != fieldsKey)
            return damaged(QStringLiteral("unknown member"));
    }
    const QJsonValue type = object.value(recordTypeKey);
    const QJsonValue name = object.value(recordNameKey);
    const QJsonValue tag = object.value(changeTagKey);
    const QJsonValue date = object.value(modificationDateKey);
    const QJsonValue fields = object.value(fieldsKey);
    // Only the change tag may be absent, as encode can leave it out; it then reads as an empty
    // string below. A tag that is JSON null is refused.
    if (!type.isString() || !name.isString() || !date.isString() || !fields.isObject() ||
        !(tag.isUndefined() || tag.isString()))
        return damaged(QStringLiteral("a member is missing or of the wrong type"));
    if (name.toString() != expectedName)
        return damaged(QStringLiteral("its name differs from its file's"));
    CloudRecord record;
    record.recordType = type.toString();
    record.recordName = name.toString();
    record.zoneName = zoneName;
    record.changeTag = tag.toString();
    record.modificationDate = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
    if (!record.modificationDate.isValid())
        return damaged(QStringLiteral("bad modification date"));
    // A date written with an offset is brought to UTC: 02:00 at +02:00 becomes 00:00.
    record.modificationDate = record.modificationDate.toUTC();
    const QJsonObject fieldObject = fields.toObject();
    for (auto it = fieldObject.constBegin(); it != fieldObject.constEnd(); ++it) {
        // toObject() gives an empty object for any other kind of value, so calling it before the
        // check does no harm. Exactly one member is allowed, since a field with both bytes and
        // text would have no clear type.
        const QJsonObject value = it.value().toObject();
        if (!it.value().isObject() || value.size() != 1)
            return damaged(QStringLiteral("bad field"));
        if (value.contains(bytesKey) && value.value(bytesKey).isString()) {
            // Without the abort option Qt would skip illegal characters and return altered bytes
            // instead of an error.
            auto decoded = QByteArray::fromBase64Encoding(value.value(bytesKey).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return damaged(QStringLiteral("bad Base64 field"));
            record.fields.insert(it.key(), *decoded);
        } else if (value.contains(textKey) && value.value(textKey).isString()) {
            record.fields.insert(it.key(), value.value(textKey).toString());
        } else {
            return damaged(QStringLiteral("bad field"));
        }
    }
    return record;
}

} // namespace platform
