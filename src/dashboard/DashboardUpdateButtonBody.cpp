/*
 * Builds the tooltip sentence and works out the pill's opacity and the highlight's position from
 * its arguments alone, keeping no state.
 */
#include "dashboard/DashboardUpdateButtonBody.h"

QString DashboardUpdateButtonBody::helpText(const AvailableAppUpdate &update) {
    return QStringLiteral("Kestrova ") + update.version + QStringLiteral(" (build ") + update.build +
           QStringLiteral(") is available");
}

qreal DashboardUpdateButtonBody::backgroundOpacity(bool isPressed, bool isHovered) {
    if (isPressed)
        return 0.94;
    return isHovered ? 0.97 : 1.0;
}

QRectF DashboardUpdateButtonBody::highlightRect(const QRectF &titleRect, qreal progress) {
    // For a title 100 wide the offset runs from -65 to 100; progress 0.5 gives 17.5, which centres
    // the 65-wide band.
    const qreal w = titleRect.width();
    // From -0.65 w (just left of the word) to +w (just right of it).
    const qreal offset = -highlightWidthShare * w + progress * (w + highlightWidthShare * w);
    return QRectF(titleRect.left() + offset, titleRect.top(), highlightWidthShare * w, titleRect.height());
}
