/*
 * Keeps one picture for a card and paints it into a shape. show() builds a key from the item and
 * source, takes a ready picture from the shared CardPreviewImage or requests a decode, and the
 * decoded signal later delivers the result through take(). Both paths end in take(), which emits
 * changed() only when the picture differs.
 */
#include "cards/StablePreviewImage.h"

#include "cards/CardGeometry.h"
#include "cards/CardPreviewImage.h"

#include <QPainter>
#include <QPainterPath>

StablePreviewImage::StablePreviewImage(CardPreviewImage &images, QObject *parent)
    : QObject(parent)
    , m_images(images) {
    connect(&m_images, &CardPreviewImage::decoded, this, [this](const QString &key) {
        // The image store is shared, so keys of other cards arrive here too. A decode for an item
        // this card has stopped showing is dropped the same way.
        if (key != m_key)
            return;
        if (const CardPreviewImage::Picture *picture = m_images.picture(key, m_frame, m_ratio))
            take(picture->image);
    });
}

bool StablePreviewImage::hasBytes(const Item &item, Source source) {
    if (source == Source::socialPreview)
        return item.socialPreviewImageDataByteCount().has_value();
    return item.previewImageDataByteCount() || item.imageDataByteCount();
}

// The byte count is part of the key, so bytes of a new size get a new key and are decoded again.
// The thumbnail is tried first, in the same order show() uses to pick which bytes to read.
QString StablePreviewImage::key(const Item &item, Source source) {
    const QString id = item.id().toString(QUuid::WithoutBraces);
    if (source == Source::socialPreview) {
        const std::optional<qint64> count = item.socialPreviewImageDataByteCount();
        return count ? QStringLiteral("%1/social/%2").arg(id).arg(*count) : QString();
    }
    if (const std::optional<qint64> count = item.previewImageDataByteCount())
        return QStringLiteral("%1/preview/%2").arg(id).arg(*count);
    if (const std::optional<qint64> count = item.imageDataByteCount())
        return QStringLiteral("%1/image/%2/%3")
            .arg(id)
            .arg(*count)
            .arg(item.imageDigest().value_or(QString()));
    return QString();
}

void StablePreviewImage::show(const ItemPtr &item, Source source, const QSizeF &frame,
                              qreal devicePixelRatio) {
    const QString key = item ? StablePreviewImage::key(*item, source) : QString();
    if (key.isEmpty()) {
        clear();
        return;
    }
    // Compared before m_key is overwritten; afterwards the two would be equal for any item.
    const bool sameBytes = key == m_key;
    m_key = key;
    m_frame = frame;
    m_ratio = devicePixelRatio;
    if (const CardPreviewImage::Picture *picture = m_images.picture(key, frame, devicePixelRatio)) {
        take(picture->image);
        return;
    }
    // A coarser picture of the same bytes stays up until the detailed one arrives.
    if (!sameBytes)
        take(QImage());
    const bool social = source == Source::socialPreview;
    const bool thumbnail = !social && item->previewImageDataByteCount().has_value();
    m_images.request(key,
                     social      ? item->deferredSocialPreviewImageData()
                     : thumbnail ? item->deferredPreviewImageData()
                                 : item->deferredImageData(),
                     frame, devicePixelRatio);
}

void StablePreviewImage::clear() {
    m_key.clear();
    take(QImage());
}

void StablePreviewImage::take(const QImage &image) {
    if (image.isNull() && m_image.isNull())
        return;
    // Equal cache keys mean the same shared pixels, so no repaint is asked for.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    Q_EMIT changed();
}

void StablePreviewImage::paint(QPainter &painter, const QPainterPath &shape, const QRectF &frame,
                               const QColor &placeholder) const {
    if (m_image.isNull()) {
        painter.fillPath(shape, placeholder);
        return;
    }
    // The picture as the shape's brush, its shown part mapped onto the frame.
    const QRectF source = CardGeometry::aspectFillSource(m_image.size().toSizeF(), frame.size());
    // QTransform applies the last call first: move the source corner to zero, scale, then move to
    // the frame. With source (50,0 100x100) and frame (10,20 50x50), the point (150,100) becomes
    // (100,100), then (50,50), then (60,70).
    QTransform transform;
    transform.translate(frame.left(), frame.top());
    transform.scale(frame.width() / source.width(), frame.height() / source.height());
    transform.translate(-source.left(), -source.top());
    QBrush brush(m_image);
    brush.setTransform(transform);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(shape, brush);
    painter.restore();
}
