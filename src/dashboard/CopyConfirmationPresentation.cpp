/*
 * Computes plain values from its arguments and keeps no state: the step list for a message, the
 * rectangle of the highlight at a given position and the colours of the pill. The view runs the
 * steps in order and hands the animated position back as `progress` when it paints.
 */
#include "dashboard/CopyConfirmationPresentation.h"

#include "ui/ThemePalette.h"

QList<CopyConfirmationPresentation::Step> CopyConfirmationPresentation::plan(bool isRepeated, bool isError,
                                                                             bool reduceMotion) {
    using Kind = Step::Kind;
    if (isRepeated) {
        if (reduceMotion)
            return {};
        return {{Kind::springScaleTo, pulseScale}, {Kind::sleep, 0, pulseHold}, {Kind::springScaleTo, 1.0}};
    }
    QList<Step> steps{{Kind::springScaleTo, 1.0}, {Kind::setShimmer, 0.0}};
    if (!showsSweep(isError, reduceMotion))
        return steps;
    steps.append({Kind::sleep, 0, sweepDelay});
    steps.append({Kind::linearShimmerTo, 1.0, sweepDuration});
    return steps;
}

QRectF CopyConfirmationPresentation::sweepBand(const QRectF &textRect, qreal progress) {
    const qreal width = textRect.width();
    // For text 100 wide at left 0, progress 0 gives a band from -35 to 0 and progress 1 one from
    // 135 to 170.
    return QRectF(textRect.left() + (progress * bandTravel - bandWidth) * width, textRect.top(),
                  bandWidth * width, textRect.height());
}

QList<QColor> CopyConfirmationPresentation::fills(ColorScheme scheme, bool reduceTransparency) {
    const bool dark = scheme == ColorScheme::dark;
    if (reduceTransparency)
        return {dark ? QColor(0x21, 0x21, 0x21) : QColor(0xF6, 0xF6, 0xF6)};
    QColor base = ThemePalette::panelBackground().resolved(scheme);
    base.setAlphaF(0.92);
    QColor sheen(Qt::white);
    sheen.setAlphaF(dark ? 0.04 : 0.16);
    return {base, sheen};
}
