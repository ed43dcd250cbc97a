/*
 * Shows an item's picture, decoded through one cache that all thumbnails share. setItem() turns
 * the item into a key and asks the cache; on a miss it shows the placeholder and hands over the
 * bytes. The cache's decoded signal later reaches every thumbnail, and those still holding that
 * key show the image. m_key therefore has to be set before the decode is requested.
 */
#include "ui/HUDItemThumbnail.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThumbnailCache.h"
#include "ui/TintedGlyph.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Nine rows of pictures several times over; each is at most 96 x 96.
ThumbnailCache &sharedCache() {
    // Created at first use and never deleted, so no destructor runs for it at program exit.
    static auto *cache =
        new ThumbnailCache(64, [](const QByteArray &bytes) { return HUDItemThumbnail::decode(bytes); });
    return *cache;
}

} // namespace

HUDItemThumbnail::HUDItemThumbnail(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(frameWidth, frameHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&sharedCache(), &ThumbnailCache::decoded, this, [this](const QString &key, const QImage &image) {
        // A row may have moved on to another item while the decode ran; its late result is dropped
        // here.
        if (key == m_key)
            showImage(image);
    });
}

void HUDItemThumbnail::setItem(const ItemPtr &item) {
    if (!item) {
        clear();
        return;
    }
    // Sizes come with the row, the bytes only on demand.
    const std::optional<qint64> previewCount = item->previewImageDataByteCount();
    // The image is asked about only when there is no preview, so at most one of the two counts is
    // set.
    const std::optional<qint64> imageCount = previewCount ? std::nullopt : item->imageDataByteCount();
    if (!previewCount && !imageCount) {
        clear();
        return;
    }
    // A preview of 2048 bytes gives the item's id followed by "/preview/2048". A changed byte
    // count makes a new key, and so a new decode.
    const QString key = QStringLiteral("%1/%2/%3")
                            .arg(item->id().toString(QUuid::WithoutBraces),
                                 previewCount ? QStringLiteral("preview") : QStringLiteral("image"))
                            .arg(previewCount ? *previewCount : *imageCount);
    if (key == m_key)
        return;
    m_key = key;
    ThumbnailCache &cache = sharedCache();
    if (const QImage *known = cache.picture(key)) {
        showImage(*known);
        return;
    }
    // Removes the previous item's picture while the new one is being decoded.
    showImage(QImage());
    // Another thumbnail has already asked for this key, and its decoded signal will serve this one
    // too, so the bytes are not read again.
    if (cache.isPending(key))
        return;
    const std::optional<QByteArray> bytes = previewCount ? item->previewImageData() : item->imageData();
    // Bytes that turn out to be missing are passed on as an empty array, which decode() answers
    // with a null image.
    cache.decode(key, bytes.value_or(QByteArray()));
}

void HUDItemThumbnail::clear() {
    m_key.clear();
    showImage(QImage());
}

void HUDItemThumbnail::showImage(const QImage &image) {
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    update();
    Q_EMIT imageChanged();
}

QImage HUDItemThumbnail::decode(const QByteArray &bytes, int maxPixel) {
    if (bytes.isEmpty() || maxPixel <= 0)
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader's allocation limit stays in force: a small thumbnail never needs a huge buffer.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the size before orientation is applied. A quarter turn swaps the sides but keeps the
    // longer one, so the limit still holds.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixel) {
        const qreal scale = qreal(maxPixel) / std::max(size.width(), size.height());
        // 4000 by 3000 becomes 96 by 72. A strip of 5000 by 10 would round to a height of 0, hence
        // the minimum of 1.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                   std::max(1, int(std::lround(size.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Formats that cannot scale while reading come back whole.
    if (std::max(image.width(), image.height()) > maxPixel)
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void HUDItemThumbnail::clearCache() {
    ThumbnailCache &cache = sharedCache();
    cache.clear();
}

int HUDItemThumbnail::decodeCount() {
    return sharedCache().decodeCount();
}

void HUDItemThumbnail::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, frameWidth, frameHeight);
    QPainterPath clip;
    clip.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    if (m_image.isNull()) {
        TintedGlyph::paint(
            painter, frame, QStringLiteral("Image"),
            ThemePalette::secondaryText().resolved(ThemeEnvironment::shared().colorScheme(this)));
        return;
    }
    // Fill the frame, keeping the aspect: the middle of the image, the excess cut off.
    const QSizeF source = m_image.size().toSizeF();
    // Finds the largest area of the frame's 32:28 shape that fits in the image: for 96 by 72 it is
    // about 82.3 by 72, with about 6.9 pixels cut off at the left and right.
    const QSizeF shown = frame.size().scaled(source, Qt::KeepAspectRatio);
    const QRectF cut(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2),
                     shown);
    painter.drawImage(frame, m_image, cut);
}
