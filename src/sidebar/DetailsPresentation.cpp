/*
 * Works out from an item's data which preview, link, size text and swatch ink to show. Image
 * questions go through headerSize() and link questions through strictWebAddress(). What doesn't
 * qualify gives an empty optional or moves on to the next preview rule.
 */
#include "sidebar/DetailsPresentation.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// An invalid size stands for each failure: a format the reader doesn't know, a size it can't tell,
// or a side of zero.
QSize headerSize(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

// Undoes the sRGB curve for one channel from 0 to 1, as luminance must be summed in linear light:
// 0.5 becomes about 0.214.
double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

bool DetailsPresentation::isReadableImage(const QByteArray &bytes) {
    return !bytes.isEmpty() && headerSize(bytes).isValid();
}

DetailsPresentation::Preview DetailsPresentation::preview(const Item &item) {
    const std::optional<QString> text = item.textContent();
    // A colour without text goes on to the picture rules and ends as Empty if they find none.
    if (item.contentTypeInAnyCase() == StorageContentType::color && text)
        return Preview::ColorSwatch;
    // The count is asked first, so the bytes are fetched only when there are some. Unreadable
    // bytes don't end the search; the next rule gets its turn.
    if (item.socialPreviewImageDataByteCount()) {
        if (const auto bytes = item.socialPreviewImageData(); bytes && isReadableImage(*bytes))
            return Preview::LinkPicture;
    }
    if (item.imageDataByteCount()) {
        if (const auto bytes = item.imageData(); bytes && isReadableImage(*bytes))
            return Preview::Image;
    }
    if (text)
        return Preview::Text;
    return Preview::Empty;
}

std::optional<QUrl> DetailsPresentation::strictWebAddress(const QString &text) {
    // Looked at before parsing: a long copied text is refused without reading all of it.
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const auto blank = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    if (blank != text.cend())
        return std::nullopt; // an address holds no blanks or line breaks
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    // Compared on the text itself as well: the parser lower-cases the scheme.
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return url;
}

std::optional<QUrl> DetailsPresentation::linkURL(const Item &item) {
    const std::optional<StorageContentType> type = item.contentTypeInAnyCase();
    if (type != StorageContentType::text && type != StorageContentType::link)
        return std::nullopt;
    const std::optional<QString> text = item.textContent();
    if (!text)
        return std::nullopt;
    return strictWebAddress(*text);
}

std::optional<QString> DetailsPresentation::imageDimensionsText(const QByteArray &bytes) {
    const QSize size = headerSize(bytes);
    if (!size.isValid())
        return std::nullopt;
    return QStringLiteral("%1 x %2 px").arg(size.width()).arg(size.height());
}

std::optional<QString> DetailsPresentation::imageDimensionsText(const Item &item) {
    if (item.contentTypeInAnyCase() != StorageContentType::image)
        return std::nullopt;
    const std::optional<QByteArray> bytes = item.imageData();
    if (!bytes)
        return std::nullopt;
    return imageDimensionsText(*bytes);
}

double DetailsPresentation::relativeLuminance(const QColor &color) {
    const QColor rgb = color.toRgb();
    // An invalid colour counts as white, which makes swatchTextColor() answer black.
    if (!rgb.isValid())
        return 1;
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Contrast is (lighter + 0.05) / (darker + 0.05), with black at 0 and white at 1. Pure red has
// luminance 0.2126, giving about 5.25 against black and 4.0 against white, so black; pure blue at
// 0.0722 gives about 2.4 and 8.6, so white.
QColor DetailsPresentation::swatchTextColor(const QColor &swatch) {
    const double l = relativeLuminance(swatch);
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}
