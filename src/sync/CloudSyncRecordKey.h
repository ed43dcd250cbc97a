#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// Record keys and the UUID text they carry: "item-" or "collection-" followed by the canonical
// 36-character UUID text, upper-case hexadecimal in groups of 8, 4, 4, 4 and 12.
class CloudSyncRecordKey {
public:
    static QString itemPrefix() { return QStringLiteral("item-"); }
    static QString collectionPrefix() { return QStringLiteral("collection-"); }

    // The upper-case canonical text of an id.
    static QString uuidText(const QUuid &id);
    // Reads a UUID text in the canonical 8-4-4-4-12 form, with upper- or lower-case digits. Braces,
    // other separators and other lengths are refused.
    static std::optional<QUuid> parseUuidText(QStringView text);

    static QString itemKey(const QUuid &id) { return itemPrefix() + uuidText(id); }
    static QString collectionKey(const QUuid &id) { return collectionPrefix() + uuidText(id); }

    // "item-" or "collection-" followed by a UUID text of either letter case: the shape a
    // deletion marker's key must have. Nothing is said about which letter case the key uses.
    static bool isWellFormed(QStringView key);
};
