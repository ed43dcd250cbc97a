/*
 * Turns items and collections into one flat payload and moves it to and from JSON. The two
 * factories fill only the fields of their kind; a field left unset stays out of the JSON, and
 * reading brings it back as absent. The record key comes from the kind and the id. Before a
 * payload is stored, its texts can be scanned for sensitive content and its encoded size held
 * against the room of a record. A separate test tells whether two payloads share text buffers,
 * which the merge uses to avoid comparing long texts again.
 */
#include "sync/CloudSyncPayload.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/SensitiveContentDetector.h"
#include "sync/CloudSyncEntrySize.h"
#include "sync/CloudSyncJsonObjectReader.h"
#include "sync/CloudSyncJsonWriter.h"
#include "sync/CloudSyncRecordKey.h"

#include <algorithm>

namespace {

bool isSensitive(const std::optional<QString> &text) {
    return text && SensitiveContentDetector::sensitiveContentReason(*text).has_value();
}

// An upper bound of the bytes a text takes in JSON: no UTF-16 unit becomes more than six bytes
// (a control character's \u escape), and a pair of surrogates becomes four.
qsizetype textBound(const std::optional<QString> &text) {
    // The 2 covers the quotes, so a text of 10 units counts as 62 bytes. An absent text counts as
    // 0 because writeJson leaves its member out.
    return text ? 6 * text->size() + 2 : 0;
}

} // namespace

CloudSyncPayload CloudSyncPayload::fromItem(const Item &item) {
    CloudSyncPayload payload;
    payload.kind = Kind::item;
    payload.id = item.id();
    payload.contentType = item.contentType();
    payload.textContent = item.textContent();
    payload.sourceApp = item.sourceApp();
    payload.timestamp = CloudSyncDate::fromDateTime(item.timestamp());
    payload.fileSize = item.fileSize();
    payload.note = item.note();
    payload.extractedText = item.extractedText();
    payload.isPinned = item.isPinned();
    QList<QUuid> ids;
    const QList<CategoryDefinitionPtr> categories = item.categories();
    ids.reserve(categories.size());
    for (const CategoryDefinitionPtr &category : categories)
        ids.append(category->id());
    // Sorting gives the same set of categories one order however the item lists them, so that
    // neither the list nor its JSON differs by order alone.
    if (ids.size() > 1) {
        // The upper-case UUID text sorts as the UUID's sixteen bytes do.
        std::sort(ids.begin(), ids.end(),
                  [](const QUuid &a, const QUuid &b) { return a.toRfc4122() < b.toRfc4122(); });
    }
    // Set even for an item without categories: the JSON then holds an empty array, whereas a
    // collection's payload has no such member.
    payload.categoryIDs = std::move(ids);
    return payload;
}

CloudSyncPayload CloudSyncPayload::fromCollection(const CategoryDefinition &collection) {
    CloudSyncPayload payload;
    payload.kind = Kind::collection;
    payload.id = collection.id();
    payload.name = collection.name();
    payload.colorHex = collection.colorHex();
    payload.isDefault = collection.isDefault();
    return payload;
}

QString CloudSyncPayload::kindRawValue(Kind kind) {
    return kind == Kind::item ? QStringLiteral("item") : QStringLiteral("collection");
}

// The inverse of kindRawValue. The match is exact, so "Item" gives no kind.
std::optional<CloudSyncPayload::Kind> CloudSyncPayload::kindFromRawValue(QStringView text) {
    if (text == u"item")
        return Kind::item;
    if (text == u"collection")
        return Kind::collection;
    return std::nullopt;
}

QString CloudSyncPayload::recordKey() const {
    return kind == Kind::item ? CloudSyncRecordKey::itemKey(id) : CloudSyncRecordKey::collectionKey(id);
}

// One sensitive text is enough to fail the whole payload; absent texts pass.
bool CloudSyncPayload::passesPrivacyFilter() const {
    return !isSensitive(textContent) && !isSensitive(note) && !isSensitive(extractedText) &&
           !isSensitive(name);
}

namespace {

// Compares buffers, not characters, so the cost doesn't grow with the text. Copies of one QString
// share a buffer and give true; the same words decoded twice give false. Empty texts count as the
// same wherever their data points, but an absent text matches only another absent one.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (!a || !b)
        return !a && !b;
    return a->size() == b->size() && (a->isEmpty() || a->constData() == b->constData());
}

} // namespace

// False doesn't mean that the texts differ, only that they may be held twice; callers pair this
// with a comparison of the payloads.
bool CloudSyncPayload::sharesTextsWith(const CloudSyncPayload &other) const {
    return sameText(textContent, other.textContent) && sameText(note, other.note) &&
           sameText(extractedText, other.extractedText);
}

// Tries a cheap upper bound first and encodes the payload only when that bound exceeds the room.
bool CloudSyncPayload::fitsInRecord() const {
    const qsizetype room = CloudSyncEntrySize::payloadRoom();
    // Member names, the id, the kind, flags and the date take well under this.
    constexpr qsizetype fixedBound = 512;
    // A category id takes at most 39 bytes: 36 characters, two quotes and a comma. With a
    // textContent of 1000 units, three categories and nothing else set, the bound is 512 + 6002 +
    // 117 = 6631.
    const qsizetype bound = fixedBound + textBound(contentType) + textBound(textContent) +
                            textBound(sourceApp) + textBound(fileSize) + textBound(note) +
                            textBound(extractedText) + textBound(name) + textBound(colorHex) +
                            (categoryIDs ? 39 * categoryIDs->size() : 0);
    if (bound <= room)
        return true;
    // The bound can be about six times the real size for plain text, so only the exact encoding
    // can decide here.
    return toJson().size() <= room;
}

void CloudSyncPayload::writeJson(CloudSyncJsonWriter &writer) const {
    // An absent value writes no member at all, while an empty text is written as an empty string,
    // so the two stay distinct when read back.
    const auto text = [&writer](QLatin1StringView name, const std::optional<QString> &value) {
        if (value) {
            writer.key(name);
            writer.string(*value);
        }
    };
    const auto flag = [&writer](QLatin1StringView name, const std::optional<bool> &value) {
        if (value) {
            writer.key(name);
            writer.boolean(*value);
        }
    };
    writer.beginObject();
    writer.key(QLatin1StringView("kind"));
    writer.string(kindRawValue(kind));
    writer.key(QLatin1StringView("id"));
    writer.string(CloudSyncRecordKey::uuidText(id));
    text(QLatin1StringView("contentType"), contentType);
    text(QLatin1StringView("textContent"), textContent);
    text(QLatin1StringView("sourceApp"), sourceApp);
    if (timestamp) {
        writer.key(QLatin1StringView("timestamp"));
        writer.number(timestamp->secondsSinceReferenceDate());
    }
    text(QLatin1StringView("fileSize"), fileSize);
    text(QLatin1StringView("note"), note);
    text(QLatin1StringView("extractedText"), extractedText);
    flag(QLatin1StringView("isPinned"), isPinned);
    if (categoryIDs) {
        writer.key(QLatin1StringView("categoryIDs"));
        writer.beginArray();
        for (const QUuid &category : *categoryIDs)
            writer.string(CloudSyncRecordKey::uuidText(category));
        writer.endArray();
    }
    text(QLatin1StringView("name"), name);
    text(QLatin1StringView("colorHex"), colorHex);
    flag(QLatin1StringView("isDefault"), isDefault);
    writer.endObject();
}

QByteArray CloudSyncPayload::toJson() const {
    QByteArray bytes;
    CloudSyncJsonWriter writer(bytes);
    writeJson(writer);
    return bytes;
}

// Reads the members in a row and checks for an error once at the end, so a failed read needs no
// handling of its own. The member names must match those in writeJson.
CloudSyncReadResult<CloudSyncPayload> CloudSyncPayload::fromJson(const QJsonObject &object) {
    CloudSyncJsonObjectReader reader(object, QStringLiteral("payload"));
    CloudSyncPayload payload;
    const QString kind = reader.requiredString(QLatin1StringView("kind"));
    // Judged only if the read succeeded; otherwise a missing kind would be reported as an unknown
    // one.
    if (!reader.error()) {
        if (const auto known = kindFromRawValue(kind))
            payload.kind = *known;
        else
            reader.fail(QStringLiteral("the payload's \"kind\" is neither \"item\" nor \"collection\"."));
    }
    payload.id = reader.requiredUuid(QLatin1StringView("id"));
    payload.contentType = reader.optionalString(QLatin1StringView("contentType"));
    payload.textContent = reader.optionalString(QLatin1StringView("textContent"));
    payload.sourceApp = reader.optionalString(QLatin1StringView("sourceApp"));
    payload.timestamp = reader.optionalDate(QLatin1StringView("timestamp"));
    payload.fileSize = reader.optionalString(QLatin1StringView("fileSize"));
    payload.note = reader.optionalString(QLatin1StringView("note"));
    payload.extractedText = reader.optionalString(QLatin1StringView("extractedText"));
    payload.isPinned = reader.optionalBool(QLatin1StringView("isPinned"));
    payload.categoryIDs = reader.optionalUuidList(QLatin1StringView("categoryIDs"));
    payload.name = reader.optionalString(QLatin1StringView("name"));
    payload.colorHex = reader.optionalString(QLatin1StringView("colorHex"));
    payload.isDefault = reader.optionalBool(QLatin1StringView("isDefault"));
    // A payload filled only in part never leaves this function: after an error the caller gets the
    // error instead.
    if (reader.error())
        return *reader.error();
    return payload;
}
