/*
 * Turns a critically damped spring into an easing curve by mapping progress from 0 to 1 onto the
 * fixed duration.
 */
#include "ui/SpringTiming.h"

#include <cmath>
#include <numbers>

namespace SpringTiming {

qreal position(qreal seconds) {
    const qreal omega = 2 * std::numbers::pi / response;
    return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
}

namespace {

qreal eased(qreal progress) {
    const qreal total = std::chrono::duration<qreal>(duration).count();
    // At 0.45 s the spring has covered about 0.999; dividing by that makes the curve end at
    // exactly 1.
    return position(progress * total) / position(total);
}

} // namespace

QEasingCurve curve() {
    QEasingCurve result;
    result.setCustomType(&eased);
    return result;
}

} // namespace SpringTiming
