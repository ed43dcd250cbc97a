/*
 * Every position is worked out afresh from one stored width, so nothing here can go stale.
 * Overlays at the top of the preview are measured from the right edge, while the info bar's items
 * are centred on the bar's middle line. The two static functions serve images: one gives the crop
 * in source units, the other a size to decode at, and both answer an empty size before any
 * division.
 */
#include "cards/CardGeometry.h"

#include <algorithm>
#include <cmath>

// A negative width becomes 0, so the preview height derived from it is never negative.
CardGeometry::CardGeometry(qreal cardWidth)
    : m_width(std::max<qreal>(0, cardWidth)) {}

QRectF CardGeometry::previewTextRect() const {
    return previewRect().adjusted(previewPadding, previewPadding, -previewPadding, -previewPadding);
}

QRectF CardGeometry::pinButtonRect() const {
    return {m_width - overlayPadding - hoverButtonSize, overlayPadding, hoverButtonSize, hoverButtonSize};
}

QRectF CardGeometry::deleteButtonRect() const {
    // At width 273 the pin button starts at x = 233, and the shift by 30 + 6 puts this one at 197.
    return pinButtonRect().translated(-(hoverButtonSize + hoverButtonSpacing), 0);
}

QRectF CardGeometry::pinnedBadgeRect() const {
    return {m_width - overlayPadding - pinnedBadgeSize, overlayPadding, pinnedBadgeSize, pinnedBadgeSize};
}

QRectF CardGeometry::selectionMarkRect() const {
    return {m_width - overlayPadding - selectionMarkSize, overlayPadding, selectionMarkSize,
            selectionMarkSize};
}

QRectF CardGeometry::appIconRect() const {
    const QRectF bar = infoBarRect();
    return {16, bar.center().y() - appIconSize / 2, appIconSize, appIconSize};
}

qreal CardGeometry::timeTextLeft() const {
    return appIconRect().right() + infoSpacing;
}

QRectF CardGeometry::menuFrameRect() const {
    const QRectF bar = infoBarRect();
    return {m_width - 8 - menuFrameSize, bar.center().y() - menuFrameSize / 2, menuFrameSize, menuFrameSize};
}

QRectF CardGeometry::menuButtonRect() const {
    const QRectF frame = menuFrameRect();
    return {frame.center().x() - menuButtonSize / 2, frame.center().y() - menuButtonSize / 2, menuButtonSize,
            menuButtonSize};
}

QRectF CardGeometry::aspectFillSource(const QSizeF &imageSize, const QSizeF &frameSize) {
    if (imageSize.isEmpty() || frameSize.isEmpty())
        return QRectF();
    // The frame's proportion is fitted inside the image, not the reverse: an 800 by 400 frame on a
    // 400 by 400 image gives 400 by 200, starting at y = 100.
    const QSizeF shown = frameSize.scaled(imageSize, Qt::KeepAspectRatio);
    return {QPointF((imageSize.width() - shown.width()) / 2, (imageSize.height() - shown.height()) / 2),
            shown};
}

QSize CardGeometry::coveringPixelSize(const QSize &imageSize, const QSizeF &frameSize,
                                      qreal devicePixelRatio) {
    if (imageSize.isEmpty() || frameSize.isEmpty())
        return imageSize;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // The larger ratio wins so that both sides cover the frame: 1000 by 1000 pixels for 250 by 125
    // at ratio 2 gives 0.5 and 0.25, hence 500 by 500.
    const qreal scale = std::max(frameSize.width() * ratio / imageSize.width(),
                                 frameSize.height() * ratio / imageSize.height());
    if (scale >= 1)
        return imageSize;
    // Rounding up keeps a side from falling a fraction of a pixel short of the frame.
    return {std::max(1, int(std::ceil(imageSize.width() * scale))),
            std::max(1, int(std::ceil(imageSize.height() * scale)))};
}
