#include "ui/ButtonHoverFeedbackModifier.h"

std::optional<FeedbackTiming::Duration>
ButtonHoverFeedbackModifier::transition(const State &from, const State &to, bool reduceMotion) {
    // A press or a change of the enabled state shows at once, even when the hover changed with it.
    if (from.isPressed != to.isPressed || from.isEnabled != to.isEnabled)
        return std::nullopt;
    if (to.isKeyboard || to.isPressed || !to.isEnabled)
        return std::nullopt;
    if (from.isHovered == to.isHovered)
        return std::nullopt;
    return reduceMotion ? FeedbackTiming::reducedMotionHover : FeedbackTiming::hover;
}
