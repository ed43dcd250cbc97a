#pragma once

#include "model/Item.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

class CardPreviewImage;
class QPainter;
class QPainterPath;

// The picture one card shows (an image item's thumbnail or image, a link's preview picture),
// filling its frame: aspect kept, the excess cut off, never distorted; the placeholder colour
// while nothing has decoded or when the bytes are not an image. Pictures come from the shared
// CardPreviewImage, so showing an item seen before decodes nothing, and a change of picture is
// shown at once, without any fade.
class StablePreviewImage : public QObject {
    Q_OBJECT
public:
    enum class Source {
        // The stored thumbnail when there is one, else the image bytes.
        thumbnailOrImage,
        socialPreview,
    };

    explicit StablePreviewImage(CardPreviewImage &images, QObject *parent = nullptr);

    // Whether the item has bytes for the source at all (read from sizes, not from the bytes).
    static bool hasBytes(const Item &item, Source source);
    // The cache key of the item's bytes for the source; empty when it has none.
    static QString key(const Item &item, Source source);

    // Shows the item's picture for the frame and pixel ratio; reads and decodes the bytes only
    // when no picture of them detailed enough is kept.
    void show(const ItemPtr &item, Source source, const QSizeF &frame, qreal devicePixelRatio);
    void clear();

    QString key() const { return m_key; }
    QImage image() const { return m_image; }
    bool showsImage() const { return !m_image.isNull(); }

    // Fills the shape (the frame, or the frame with rounded corners) with the picture covering
    // the frame, or with the placeholder colour.
    void paint(QPainter &painter, const QPainterPath &shape, const QRectF &frame,
               const QColor &placeholder) const;

Q_SIGNALS:
    // The picture shown changed (a decode finished).
    void changed();

private:
    void take(const QImage &image);

    CardPreviewImage &m_images;
    QString m_key;
    QImage m_image;
    QSizeF m_frame;
    qreal m_ratio = 1;
};
