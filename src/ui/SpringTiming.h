#pragma once

#include <QEasingCurve>

#include <chrono>

// The critically damped spring of the dashboard's small motions (response 0.3 s, no bounce) as an
// easing curve over a fixed duration: the spring's distance covered, scaled so that it ends at 1.
namespace SpringTiming {

inline constexpr qreal response = 0.3;
// Long enough for the spring to settle within a thousandth of the distance.
inline constexpr std::chrono::milliseconds duration{450};

// The unscaled spring: the fraction of the distance covered after `seconds`.
qreal position(qreal seconds);
QEasingCurve curve();

} // namespace SpringTiming
