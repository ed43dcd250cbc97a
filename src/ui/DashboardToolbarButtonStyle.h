#pragma once

#include "ui/ThemeColor.h"

// The look of the rectangular action buttons (the dashboard's top bar, empty states, collection
// dialogs, details pane, settings, permission setup): a filled, outlined rounded rectangle of
// radius 8 with hover, press and cursor feedback.
struct DashboardToolbarButtonStyle {
    bool isDestructive = false;
    ThemeColor backgroundColor;
    ThemeColor pressedBackgroundColor;
    ThemeColor strokeColor;
    ThemeColor primaryTextColor;
    ThemeColor shadowColor; // kept for callers; the shadow drawn is the surface shadow
    qreal horizontalPadding = 12;
    bool showsShadow = true;

    static constexpr qreal cornerRadius = 8;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal textPadding = 12;
    static constexpr qreal iconOnlyPadding = 8;

    // The callers' usual configuration.
    static DashboardToolbarButtonStyle standard(qreal horizontalPadding = textPadding,
                                                bool isDestructive = false, bool showsShadow = true);
};

// The decisions behind a toolbar button's drawing, for a given state.
class DashboardToolbarButtonBody {
public:
    struct State {
        bool isEnabled = true;
        bool isPressed = false;
        bool isHovered = false;
        ColorScheme colorScheme = ColorScheme::light;
    };

    // The fill: the base (white in the light scheme, the background colour in the dark one) for
    // a disabled or idle button, the pressed colour while pressed, the palette's pressed control
    // colour while hovered whatever pressed colour the caller gave.
    static ThemeColor fillColor(const DashboardToolbarButtonStyle &style, const State &state);
    // The label: red at opacity 0.9 for a destructive button, else the primary text colour.
    static ThemeColor labelColor(const DashboardToolbarButtonStyle &style);
    // The outline: the palette's border is drawn as the surface outline; any other stroke as given.
    static ThemeColor outlineColor(const DashboardToolbarButtonStyle &style);
};
