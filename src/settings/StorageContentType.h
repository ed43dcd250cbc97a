#pragma once

#include <QList>
#include <QString>

#include <optional>

// The content types the Storage page shows a usage row for, in row order. Each is identified by its
// raw value, the stored content-type text of an item.
enum class StorageContentType { text, link, code, image, file, color };

namespace StorageContentTypes {
QString rawValue(StorageContentType type);
// The usage row's title: "Text", "Links", "Code", "Images", "Files", "Colors".
QString title(StorageContentType type);
// The type of exactly this raw value; nothing for any other text (another letter case included).
std::optional<StorageContentType> fromRawValue(const QString &rawValue);
QList<StorageContentType> allCases();
} // namespace StorageContentTypes

size_t qHash(StorageContentType type, size_t seed = 0);
