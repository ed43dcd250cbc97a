/*
 * Computes the pill mask and the content opacity for a progress value, and supplies the curve,
 * delay and duration for each animated part. maskPath rounds the rectangle that maskRect returns,
 * and maskRect and contentOpacity clamp their progress first, so a curve that runs past 1 cannot
 * push the mask beyond the capsule. No state is kept: results depend on the arguments and the
 * class constants.
 */
#include "dashboard/FeedbackCapsuleReveal.h"

#include "ui/FeedbackAnimation.h"
#include "ui/SpringTiming.h"

#include <algorithm>

qreal FeedbackCapsuleReveal::clamped(qreal progress) {
    return std::clamp<qreal>(progress, 0, 1);
}

QRectF FeedbackCapsuleReveal::maskRect(const QSizeF &size, qreal progress) {
    const qreal t = clamped(progress);
    // Each side grows linearly from its closed length and stays centred. A 200 × 40 capsule at 0.5
    // gives 24 + 176 × 0.5 = 112 by 20 + 20 × 0.5 = 30, placed at (44, 5).
    const qreal width = closedSize.width() + (size.width() - closedSize.width()) * t;
    const qreal height = closedSize.height() + (size.height() - closedSize.height()) * t;
    return QRectF(size.width() / 2 - width / 2, size.height() / 2 - height / 2, width, height);
}

QPainterPath FeedbackCapsuleReveal::maskPath(const QSizeF &size, qreal progress) {
    const QRectF rect = maskRect(size, progress);
    // A radius larger than half the side is drawn as half the side: a pill.
    const qreal radius = std::min({cornerRadius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

qreal FeedbackCapsuleReveal::contentOpacity(qreal progress) {
    const qreal t = clamped(progress);
    // Squaring holds the content back behind the mask: at 0.5 the opacity is only 0.25.
    return t * t;
}

FeedbackCapsuleReveal::Transition FeedbackCapsuleReveal::insertion() {
    return {.reveal = {Track::Curve::spring, stagger},
            .offset = {Track::Curve::spring, std::chrono::milliseconds(0)},
            .opacity = {Track::Curve::feedback, std::chrono::milliseconds(0)}};
}

FeedbackCapsuleReveal::Transition FeedbackCapsuleReveal::removal() {
    return {.reveal = {Track::Curve::spring, std::chrono::milliseconds(0)},
            .offset = {Track::Curve::spring, stagger},
            .opacity = {Track::Curve::feedback, stagger}};
}

QEasingCurve FeedbackCapsuleReveal::easing(Track::Curve curve) {
    return curve == Track::Curve::spring ? SpringTiming::curve() : FeedbackTiming::curve();
}

std::chrono::milliseconds FeedbackCapsuleReveal::duration(Track::Curve curve) {
    return curve == Track::Curve::spring ? SpringTiming::duration : std::chrono::milliseconds(200);
}
