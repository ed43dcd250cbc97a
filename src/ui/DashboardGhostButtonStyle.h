#pragma once

#include "ui/DashboardToolbarButtonStyle.h"
#include "ui/ThemeColor.h"

// The quiet look of the top bar's "Edit" button and sort menu: no fill, outline or shadow until the
// pointer is over it, then a rounded fill of radius 8; at least 34 high.
struct DashboardGhostButtonStyle {
    bool isDestructive = false;
    ThemeColor primaryTextColor;
    ThemeColor hoverBackgroundColor;
    ThemeColor pressedBackgroundColor;
    qreal horizontalPadding = 12;

    static constexpr qreal cornerRadius = 8;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal minimumHeight = 34;

    // The top bar's configuration: primary text, the pressed control colour for hover and press.
    static DashboardGhostButtonStyle
    standard(qreal horizontalPadding = DashboardToolbarButtonStyle::textPadding, bool isDestructive = false);
};

// The decisions behind a ghost button's drawing.
class DashboardGhostButtonBody {
public:
    using State = DashboardToolbarButtonBody::State;

    // Clear while disabled or idle, the pressed colour while pressed, the hover colour while hovered.
    static ThemeColor fillColor(const DashboardGhostButtonStyle &style, const State &state);
    // Red at opacity 0.9 for a destructive button, else the primary text colour.
    static ThemeColor labelColor(const DashboardGhostButtonStyle &style);
};
