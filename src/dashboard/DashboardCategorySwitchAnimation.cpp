#include "dashboard/DashboardCategorySwitchAnimation.h"

std::optional<DashboardCategorySwitchAnimation>
DashboardCategorySwitchAnimation::decide(bool reduceMotion, bool fromKeyboard,
                                         const QString &selectedCategory) {
    if (reduceMotion || fromKeyboard || selectedCategory == QStringLiteral("sys_Settings"))
        return std::nullopt;
    return DashboardCategorySwitchAnimation{};
}
