/*
 * Maps each content type to its stored text and its row title, and stored text back to a type by
 * trying the entries of allCases() in turn.
 */
#include "settings/StorageContentType.h"

#include <QHashFunctions>

namespace StorageContentTypes {

QString rawValue(StorageContentType type) {
    switch (type) {
    case StorageContentType::text:
        return QStringLiteral("text");
    case StorageContentType::link:
        return QStringLiteral("link");
    case StorageContentType::code:
        return QStringLiteral("code");
    case StorageContentType::image:
        return QStringLiteral("image");
    case StorageContentType::file:
        return QStringLiteral("file");
    case StorageContentType::color:
        return QStringLiteral("color");
    }
    // Reached only by a value outside the enum, such as one made by a cast; the switch has no
    // default, so a compiler can point out a type added without a case.
    return QString();
}

QString title(StorageContentType type) {
    switch (type) {
    case StorageContentType::text:
        return QStringLiteral("Text");
    case StorageContentType::link:
        return QStringLiteral("Links");
    case StorageContentType::code:
        return QStringLiteral("Code");
    case StorageContentType::image:
        return QStringLiteral("Images");
    case StorageContentType::file:
        return QStringLiteral("Files");
    case StorageContentType::color:
        return QStringLiteral("Colors");
    }
    return QString();
}

std::optional<StorageContentType> fromRawValue(const QString &raw) {
    for (const StorageContentType type : allCases()) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QList<StorageContentType> allCases() {
    // A type left out here would get no match in fromRawValue(), even with its own case in
    // rawValue().
    return {StorageContentType::text,  StorageContentType::link, StorageContentType::code,
            StorageContentType::image, StorageContentType::file, StorageContentType::color};
}

} // namespace StorageContentTypes

size_t qHash(StorageContentType type, size_t seed) {
    // Equal types give equal raw text and so equal hashes, as QHash and QSet need.
    return ::qHash(StorageContentTypes::rawValue(type), seed);
}
