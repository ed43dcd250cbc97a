/*
 * Decides from three conditions whether a change of the sidebar key is animated; if so, the
 * struct's default curve and length apply.
 */
#include "dashboard/DashboardCategorySwitchAnimation.h"

#include "sidebar/DashboardSelectionKey.h"

std::optional<DashboardCategorySwitchAnimation>
DashboardCategorySwitchAnimation::decide(bool reduceMotion, bool fromKeyboard,
                                         const QString &selectedCategory) {
    if (reduceMotion || fromKeyboard ||
        DashboardSelectionKey(selectedCategory).kind() == DashboardSelectionKey::Kind::settings)
        return std::nullopt;
    return DashboardCategorySwitchAnimation{};
}
