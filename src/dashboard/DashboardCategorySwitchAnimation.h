#pragma once

#include <QString>

#include <optional>

// The animation of a change of the sidebar key: a cubic timing curve and its length.
struct DashboardCategorySwitchAnimation {
    double x1 = 0.23;
    double y1 = 1.0;
    double x2 = 0.32;
    double y2 = 1.0;
    double duration = 0.24; // seconds

    // None with reduce motion, for a change made from the keyboard, or when the new key is the
    // settings screen; the curve otherwise.
    static std::optional<DashboardCategorySwitchAnimation> decide(bool reduceMotion, bool fromKeyboard,
                                                                  const QString &selectedCategory);

    friend bool operator==(const DashboardCategorySwitchAnimation &,
                           const DashboardCategorySwitchAnimation &) = default;
};
