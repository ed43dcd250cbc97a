#pragma once

#include "model/Item.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

// The small picture of an image row: 32 by 28, rounded, the image filling the frame (cropped,
// never letterboxed), or the tinted "Image" glyph while there is no picture. Pictures are decoded
// on the thread pool at most 96 pixels on their longer side and kept in one small cache shared by
// every row, keyed by the item and the byte count of the bytes shown, so an item's bytes are read
// from the store once, not at every opening. Bytes that are not an image keep the glyph.
class HUDItemThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 32;
    static constexpr int frameHeight = 28;
    static constexpr qreal cornerRadius = 4;
    static constexpr int maxPixelSize = 96;

    explicit HUDItemThumbnail(QWidget *parent = nullptr);

    // Shows the item's stored preview, else its image bytes. Bytes are read only when the cache
    // knows nothing yet of this item and byte count; nothing when the item has neither.
    void setItem(const ItemPtr &item);
    // Shows the placeholder and forgets the item.
    void clear();

    // The picture shown; null while the placeholder shows.
    QImage image() const { return m_image; }
    bool showsImage() const { return !m_image.isNull(); }
    // The cache key of what is asked for; empty for none.
    QString key() const { return m_key; }

    // The bytes decoded as an image no more than maxPixel pixels on its longer side (orientation
    // applied); null when they are not an image or the image would be too large to read.
    static QImage decode(const QByteArray &bytes, int maxPixel = maxPixelSize);
    // Empties the shared cache (tests; the cache is small and bounded otherwise).
    static void clearCache();
    // How many times bytes were handed to the decoder since the start (tests).
    static int decodeCount();

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showImage(const QImage &image);

    QString m_key;
    QImage m_image;
};
