#include "cards/CollectionItemPreviewContent.h"

#include "ui/HexColor.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextBoundaryFinder>

CollectionItemPreviewContent::TypeInfo CollectionItemPreviewContent::typeInfo(const QString &contentType) {
    const QString type = contentType.toLower();
    if (type == QLatin1String("image"))
        return {QStringLiteral("Image"), QStringLiteral("Image")};
    if (type == QLatin1String("link"))
        return {QStringLiteral("Link"), QStringLiteral("Link")};
    if (type == QLatin1String("file"))
        return {QStringLiteral("File"), QStringLiteral("File")};
    if (type == QLatin1String("code"))
        return {QStringLiteral("Code"), QStringLiteral("SourceCodeSquare")};
    if (type == QLatin1String("color"))
        return {QStringLiteral("Color"), QStringLiteral("Colors")};
    return {QStringLiteral("Text"), QStringLiteral("TextSquare")};
}

QString CollectionItemPreviewContent::title(const Item &item) {
    const std::optional<QString> text = item.textContent();
    if (item.contentType().toLower() == QLatin1String("file") && text) {
        // The last component, also of a folder's path written with a closing slash.
        const QString cleaned = QDir::cleanPath(*text);
        const QString name = QFileInfo(cleaned).fileName();
        if (!name.isEmpty())
            return name;
        if (!cleaned.isEmpty())
            return cleaned;
    }
    if (item.isTextual() && text && !text->trimmed().isEmpty()) {
        // Characters as people count them (grapheme clusters): an accent or an emoji sequence
        // is never cut apart.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text);
        qsizetype end = text->size();
        for (int counted = 0; counted < maxTitleCharacters; ++counted) {
            if (finder.toNextBoundary() < 0)
                break;
        }
        if (finder.position() >= 0)
            end = finder.position();
        return text->left(end);
    }
    return typeInfo(item.contentType()).label;
}

QString CollectionItemPreviewContent::subtitle(const Item &item) {
    QStringList parts{typeInfo(item.contentType()).label};
    if (const auto source = item.sourceApp(); source && !source->isEmpty())
        parts << *source;
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool CollectionItemPreviewContent::isCode(const Item &item) {
    return item.contentType().toLower() == QLatin1String("code");
}

std::optional<QColor> CollectionItemPreviewContent::swatchColor(const Item &item) {
    if (item.contentType().toLower() != QLatin1String("color"))
        return std::nullopt;
    const std::optional<QString> text = item.textContent();
    if (!text)
        return std::nullopt;
    return colorFromHex(*text);
}

CollectionItemPreviewContent::ThumbnailSource
CollectionItemPreviewContent::thumbnailSource(const Item &item) {
    if (item.contentType().toLower() == QLatin1String("image")) {
        if (item.previewImageDataByteCount())
            return ThumbnailSource::preview;
        if (item.imageDataByteCount())
            return ThumbnailSource::image;
        return ThumbnailSource::none;
    }
    if (item.socialPreviewImageDataByteCount())
        return ThumbnailSource::socialPreview;
    if (item.previewImageDataByteCount())
        return ThumbnailSource::preview;
    return ThumbnailSource::none;
}
