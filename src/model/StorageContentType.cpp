/*
 * Answers every question about a content kind from one constant table. The enumerator's number is
 * the row index, so the enum, the table and allCases() must be changed together and keep the same
 * order. Lookups from text go the other way and scan the kinds for a matching raw value.
 */
#include "model/StorageContentType.h"

#include "platform/settings/SettingsKeys.h"

#include <QHashFunctions>

namespace StorageContentTypes {

namespace {

struct Facts {
    QLatin1String rawValue;
    QLatin1String title;
    QLatin1String singularTitle;
    bool isTextual;
    // Held by reference, so callers get the shared key objects themselves, and a row that leaves
    // them out does not compile.
    const SettingKey<bool> &captureKey;
    const SettingKey<double> &retentionKey;
};

// In case order.
const Facts facts[] = {
    {QLatin1String("text"), QLatin1String("Text"), QLatin1String("Text"), true,
     SettingsKeys::captureTextItems, SettingsKeys::textRetentionValue},
    {QLatin1String("link"), QLatin1String("Links"), QLatin1String("Link"), true,
     SettingsKeys::captureLinkItems, SettingsKeys::linkRetentionValue},
    {QLatin1String("code"), QLatin1String("Code"), QLatin1String("Code"), true,
     SettingsKeys::captureCodeItems, SettingsKeys::codeRetentionValue},
    {QLatin1String("image"), QLatin1String("Images"), QLatin1String("Image"), false,
     SettingsKeys::captureImageItems, SettingsKeys::imageRetentionValue},
    {QLatin1String("file"), QLatin1String("Files"), QLatin1String("File"), false,
     SettingsKeys::captureFileItems, SettingsKeys::fileRetentionValue},
    {QLatin1String("color"), QLatin1String("Colors"), QLatin1String("Color"), true,
     SettingsKeys::captureColorItems, SettingsKeys::colorRetentionValue},
};

// The index is not checked, so type must be one of the enumerators. For example, code is 2 and
// picks the third row.
const Facts &factsOf(StorageContentType type) {
    return facts[static_cast<int>(type)];
}

} // namespace

// Written out by hand: a kind left out here is not found by fromRawValue(), even if it has a row
// in the table.
QList<StorageContentType> allCases() {
    return {StorageContentType::text,  StorageContentType::link, StorageContentType::code,
            StorageContentType::image, StorageContentType::file, StorageContentType::color};
}

QString rawValue(StorageContentType type) {
    return factsOf(type).rawValue;
}

std::optional<StorageContentType> fromRawValue(const QString &raw) {
    for (const StorageContentType type : allCases()) {
        if (factsOf(type).rawValue == raw)
            return type;
    }
    return std::nullopt;
}

std::optional<StorageContentType> fromAnyCase(const QString &value) {
    // Stored values are lower case already; only another case pays for lower-casing.
    if (const auto exact = fromRawValue(value))
        return exact;
    // "Image" fails the exact match, becomes "image" and is found. A text that names no kind is
    // scanned for twice.
    return fromRawValue(value.toLower());
}

QString title(StorageContentType type) {
    return factsOf(type).title;
}

QString singularTitle(StorageContentType type) {
    return factsOf(type).singularTitle;
}

bool isTextual(StorageContentType type) {
    return factsOf(type).isTextual;
}

const SettingKey<bool> &captureKey(StorageContentType type) {
    return factsOf(type).captureKey;
}

const SettingKey<double> &retentionKey(StorageContentType type) {
    return factsOf(type).retentionKey;
}

} // namespace StorageContentTypes

// Hashes the raw value as a QString, so the call picks the string overload and does not come back
// here.
size_t qHash(StorageContentType type, size_t seed) {
    return ::qHash(StorageContentTypes::rawValue(type), seed);
}
