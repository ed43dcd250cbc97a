#include "fastpaste/QuickPasteRowAccessibility.h"

#include "model/StorageContentType.h"

namespace {

// A type of no known kind shows the text glyph, and reads as text too.
QString kind(const QString &contentType) {
    return StorageContentTypes::singularTitle(
        StorageContentTypes::fromAnyCase(contentType).value_or(StorageContentType::text));
}

} // namespace

QString QuickPasteRowAccessibility::name(const QuickPasteRowContent &content, const QString &contentType) {
    return content.text.trimmed().isEmpty() ? kind(contentType) : content.text;
}

QString QuickPasteRowAccessibility::description(const QString &contentType,
                                                const std::optional<QString> &sourceApp) {
    const QString source = sourceApp.value_or(QString()).simplified();
    return source.isEmpty() ? kind(contentType) : kind(contentType) + QStringLiteral(" from ") + source;
}
