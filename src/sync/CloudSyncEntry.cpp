/*
 * Checks, writes and reads one sync entry. Both toJson() and the journal go through writeJson(),
 * so an entry is encoded alike in either place. Reading checks the shape of the JSON but does not
 * call isValid(), so a caller that takes entries from another computer has to ask for that itself.
 */
#include "sync/CloudSyncEntry.h"

#include "model/StorageContentType.h"
#include "sync/CloudSyncJsonObjectReader.h"
#include "sync/CloudSyncJsonWriter.h"
#include "sync/CloudSyncRecordKey.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Only textual items travel (the type read in any letter case).
bool isSynchronisedContentType(const QString &type) {
    const std::optional<StorageContentType> kind = StorageContentTypes::fromAnyCase(type);
    return kind && StorageContentTypes::isTextual(*kind);
}

} // namespace

bool CloudSyncEntry::isValid() const {
    // A deletion marker has no payload to derive a key from, so only the key's form can be
    // checked.
    if (!payload)
        return CloudSyncRecordKey::isWellFormed(key);
    // Without this, a payload could be filed under the key of a different item.
    if (key != payload->recordKey())
        return false;
    if (!payload->passesPrivacyFilter())
        return false;
    if (payload->kind == CloudSyncPayload::Kind::item)
        return isSynchronisedContentType(payload->contentType.value_or(QString())) &&
               payload->timestamp.has_value();
    return payload->name && !payload->name->trimmed().isEmpty() && payload->colorHex.has_value();
}

void CloudSyncEntry::writeJson(CloudSyncJsonWriter &writer) const {
    writer.beginObject();
    writer.key(QLatin1StringView("key"));
    writer.string(key);
    // A deletion marker leaves the member out altogether, and fromJson() takes an absent payload
    // as a deletion.
    if (payload) {
        writer.key(QLatin1StringView("payload"));
        payload->writeJson(writer);
    }
    writer.key(QLatin1StringView("modifiedAt"));
    writer.number(modifiedAt.secondsSinceReferenceDate());
    writer.key(QLatin1StringView("revision"));
    writer.string(CloudSyncRecordKey::uuidText(revision));
    writer.endObject();
}

QByteArray CloudSyncEntry::toJson() const {
    QByteArray bytes;
    CloudSyncJsonWriter writer(bytes);
    writeJson(writer);
    return bytes;
}

// Failures gather in the reader while the members are read, so one check before the return keeps a
// half-filled entry from getting out.
CloudSyncReadResult<CloudSyncEntry> CloudSyncEntry::fromJson(const QJsonObject &object) {
    CloudSyncJsonObjectReader reader(object, QStringLiteral("entry"));
    CloudSyncEntry entry;
    entry.key = reader.requiredString(QLatin1StringView("key"));
    if (const auto payloadObject = reader.optionalObject(QLatin1StringView("payload"))) {
        auto payload = CloudSyncPayload::fromJson(*payloadObject);
        // The payload's reason is handed to the entry's reader, so it ends in that same check.
        if (!payload)
            reader.fail(payload.error().reason());
        else
            entry.payload = std::move(payload).value();
    }
    entry.modifiedAt = reader.requiredDate(QLatin1StringView("modifiedAt"));
    entry.revision = reader.requiredUuid(QLatin1StringView("revision"));
    if (reader.error())
        return *reader.error();
    return entry;
}

CloudSyncReadResult<CloudSyncEntry> CloudSyncEntry::fromJson(const QByteArray &bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return CloudSyncDecodingError(QStringLiteral("it is not JSON (%1 at byte %2).")
                                          .arg(parseError.errorString())
                                          .arg(parseError.offset));
    // Valid JSON is not enough: an array such as [] parses without error and is refused here.
    if (!document.isObject())
        return CloudSyncDecodingError(QStringLiteral("the entry is not a JSON object."));
    return fromJson(document.object());
}
