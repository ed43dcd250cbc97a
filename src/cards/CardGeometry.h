#pragma once

#include <QRectF>
#include <QSizeF>

// The arithmetic of a card's layout, in device-independent pixels. The preview keeps the design
// proportion of 273 by 157 at every width; the info bar is always 42 high. Rectangles are in the
// card's own coordinates (the card's top-left corner at the origin).
class CardGeometry {
public:
    static constexpr qreal baseCardWidth = 273;
    static constexpr qreal basePreviewHeight = 157;
    static constexpr qreal baseInfoHeight = 42;
    static constexpr qreal cornerRadius = 16;
    static constexpr qreal previewPadding = 16;
    static constexpr qreal overlayPadding = 10;
    static constexpr qreal hoverButtonSize = 30;
    static constexpr qreal hoverButtonSpacing = 6;
    static constexpr qreal overlayGlyphSize = 16;
    static constexpr qreal pinnedBadgeSize = overlayGlyphSize + 2 * 7;
    static constexpr qreal selectionMarkSize = 22;
    static constexpr qreal appIconSize = 18;
    static constexpr qreal infoSpacing = 8;
    static constexpr qreal menuFrameSize = 24;
    static constexpr qreal menuButtonSize = 16;

    explicit CardGeometry(qreal cardWidth);

    qreal cardWidth() const { return m_width; }
    qreal previewHeight() const { return m_width / baseCardWidth * basePreviewHeight; }
    qreal cardHeight() const { return previewHeight() + baseInfoHeight; }
    QSizeF cardSize() const { return {m_width, cardHeight()}; }

    QRectF cardRect() const { return {0, 0, m_width, cardHeight()}; }
    QRectF previewRect() const { return {0, 0, m_width, previewHeight()}; }
    QRectF infoBarRect() const { return {0, previewHeight(), m_width, baseInfoHeight}; }
    // The text and code previews' text area: the preview less its padding.
    QRectF previewTextRect() const;

    // The hover buttons at the preview's top-trailing corner: delete, then pin at the very corner.
    QRectF deleteButtonRect() const;
    QRectF pinButtonRect() const;
    QRectF pinnedBadgeRect() const;
    QRectF selectionMarkRect() const;

    // Info bar: the source application's icon, where the relative time starts, and the one place
    // shared by the type glyph at rest and the menu button under the pointer.
    QRectF appIconRect() const;
    qreal timeTextLeft() const;
    QRectF menuFrameRect() const;
    QRectF menuButtonRect() const;

    // The part of an image of `imageSize` shown when it fills a frame of `frameSize`: the aspect
    // kept, centred, the excess on the longer side cut off. Empty for an empty size.
    static QRectF aspectFillSource(const QSizeF &imageSize, const QSizeF &frameSize);
    // The pixel size an image is decoded at to fill the frame at the pixel ratio without
    // enlarging it later: the image's size scaled (aspect kept) until it covers the frame, never
    // larger than the image itself.
    static QSize coveringPixelSize(const QSize &imageSize, const QSizeF &frameSize, qreal devicePixelRatio);

private:
    qreal m_width;
};
