#pragma once

#include "sync/CloudSyncDate.h"
#include "sync/CloudSyncReadResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class CategoryDefinition;
class CloudSyncJsonWriter;
class Item;

// A value copy of the synchronised fields of one history item or one collection. Fields a kind
// does not use are absent. Absent differs from false, from an empty list and from empty text.
struct CloudSyncPayload {
    enum class Kind { item, collection };

    Kind kind = Kind::item;
    QUuid id;
    std::optional<QString> contentType;
    std::optional<QString> textContent;
    std::optional<QString> sourceApp;
    std::optional<CloudSyncDate> timestamp;
    std::optional<QString> fileSize;
    std::optional<QString> note;
    std::optional<QString> extractedText;
    std::optional<bool> isPinned;
    // The item's synchronised collections, ascending by UUID text.
    std::optional<QList<QUuid>> categoryIDs;
    std::optional<QString> name;
    std::optional<QString> colorHex;
    std::optional<bool> isDefault;

    // The synchronised fields of an item; image data, previews, byte counts and the deletion date
    // never travel. Reads no binary value of the item.
    static CloudSyncPayload fromItem(const Item &item);
    static CloudSyncPayload fromCollection(const CategoryDefinition &collection);

    static QString kindRawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(QStringView text);

    // "item-" or "collection-" and the id's upper-case UUID text.
    QString recordKey() const;

    // True when none of the texts (text, note, recognised text, name) holds a card number, an IBAN
    // or a secret. Ignores the capture setting for sensitive content.
    bool passesPrivacyFilter() const;
    // True when a journal entry carrying this payload stays within the record size limit, whatever
    // its date and revision.
    bool fitsInRecord() const;
    // Whether the item or collection may leave this computer: it passes the privacy filter and fits
    // in a record. What fails stays local: out of the snapshot, untouched by remote changes.
    bool isSynchronisable() const { return passesPrivacyFilter() && fitsInRecord(); }

    void writeJson(CloudSyncJsonWriter &writer) const;
    QByteArray toJson() const;
    static CloudSyncReadResult<CloudSyncPayload> fromJson(const QJsonObject &object);

    // Whether the long texts (text, note, recognised text) of the two payloads are the same
    // objects in memory, so comparing them costs nothing. Equal payloads made apart do not share:
    // one may take the other's texts by assignment.
    bool sharesTextsWith(const CloudSyncPayload &other) const;

    friend bool operator==(const CloudSyncPayload &a, const CloudSyncPayload &b) = default;
};
