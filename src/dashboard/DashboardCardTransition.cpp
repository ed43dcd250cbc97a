/*
 * Blends position, scale and opacity of two card states in a straight line.
 */
#include "dashboard/DashboardCardTransition.h"

DashboardCardTransition::CardState DashboardCardTransition::between(const CardState &from,
                                                                    const CardState &to, qreal progress) {
    // Returning the end states untouched avoids rounding, so a finished card compares equal to its
    // target.
    if (progress <= 0)
        return from;
    if (progress >= 1)
        return to;
    const qreal t = progress;
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return {QPointF(mix(from.position.x(), to.position.x()), mix(from.position.y(), to.position.y())),
            mix(from.scale, to.scale), mix(from.opacity, to.opacity)};
}
