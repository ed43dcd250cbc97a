#pragma once

#include "ui/FeedbackAnimation.h"

#include <optional>

// How a hover-dependent look (a fill, a background) changes: a change of the hover state fades
// along the feedback curve in 0.16 s (0.1 s with reduced motion), while whatever follows from
// pressing, from enabling or disabling, or from keyboard navigation appears at once.
class ButtonHoverFeedbackModifier {
public:
    struct State {
        bool isHovered = false;
        bool isPressed = false;
        bool isKeyboard = false;
        bool isEnabled = true;
    };

    // The animation for the change from one state to the next, or nothing for an immediate change.
    static std::optional<FeedbackTiming::Duration> transition(const State &from, const State &to,
                                                              bool reduceMotion);
};
