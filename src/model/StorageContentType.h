#pragma once

#include <QList>
#include <QString>

#include <optional>

template <typename T> class SettingKey;

// The six kinds of content an item holds, in the order every per-kind list shows them. A kind is
// identified by its raw value, the text Item::contentType stores ("text", "link", "code", "image",
// "file", "color"); these texts never change, as stored items and exported files carry them.
enum class StorageContentType { text, link, code, image, file, color };

namespace StorageContentTypes {
QList<StorageContentType> allCases();
QString rawValue(StorageContentType type);
// The kind of exactly this raw value; nothing for any other text (another letter case included).
std::optional<StorageContentType> fromRawValue(const QString &rawValue);
// The kind of a stored value read in any letter case (lower-cased first), as most computations on
// an item read it; nothing for any other text.
std::optional<StorageContentType> fromAnyCase(const QString &value);

// The kind's title in the per-kind rows of the sidebar and the settings screen: "Text", "Links",
// "Code", "Images", "Files", "Colors".
QString title(StorageContentType type);
// One item's kind by name: "Text", "Link", "Code", "Image", "File", "Color".
QString singularTitle(StorageContentType type);
// Text, link, code and colour items hold their content as text.
bool isTextual(StorageContentType type);

// The switch that lets copies of the kind be captured, and the setting that says how long they
// are kept.
const SettingKey<bool> &captureKey(StorageContentType type);
const SettingKey<double> &retentionKey(StorageContentType type);
} // namespace StorageContentTypes

size_t qHash(StorageContentType type, size_t seed = 0);
