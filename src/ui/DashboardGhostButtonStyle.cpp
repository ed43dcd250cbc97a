/*
 * Supplies the ghost button's default colours and picks its fill and label colour from the style
 * and the state.
 */
#include "ui/DashboardGhostButtonStyle.h"

#include "ui/ThemePalette.h"

DashboardGhostButtonStyle DashboardGhostButtonStyle::standard(qreal horizontalPadding, bool isDestructive) {
    // Hover and press share one colour, so pressing a hovered button leaves its fill unchanged.
    return {
        .isDestructive = isDestructive,
        .primaryTextColor = ThemePalette::primaryText(),
        .hoverBackgroundColor = ThemePalette::controlPressedBackground(),
        .pressedBackgroundColor = ThemePalette::controlPressedBackground(),
        .horizontalPadding = horizontalPadding,
    };
}

ThemeColor DashboardGhostButtonBody::fillColor(const DashboardGhostButtonStyle &style, const State &state) {
    // The order of the tests matters: disabled beats pressed and pressed beats hovered.
    if (!state.isEnabled)
        return ThemePalette::clear();
    if (state.isPressed)
        return style.pressedBackgroundColor;
    if (state.isHovered)
        return style.hoverBackgroundColor;
    return ThemePalette::clear();
}

ThemeColor DashboardGhostButtonBody::labelColor(const DashboardGhostButtonStyle &style) {
    // The same red as the default look's destructive label.
    return style.isDestructive ? ThemePalette::red().withOpacity(0.9) : style.primaryTextColor;
}
