/*
 * Supplies the colours of a toolbar button as pure functions of a style and a state. standard()
 * fills a style from the theme palette, and the three pickers then choose fill, label and outline
 * from it. Nothing is stored here, so a new hover or press state needs a fresh call to
 * fillColor().
 */
#include "ui/DashboardToolbarButtonStyle.h"

#include "ui/ThemePalette.h"

DashboardToolbarButtonStyle DashboardToolbarButtonStyle::standard(qreal horizontalPadding, bool isDestructive,
                                                                  bool showsShadow) {
    return {
        .isDestructive = isDestructive,
        .backgroundColor = ThemePalette::controlBackground(),
        .pressedBackgroundColor = ThemePalette::controlPressedBackground(),
        .strokeColor = ThemePalette::border(),
        .primaryTextColor = ThemePalette::primaryText(),
        .shadowColor = ThemePalette::controlShadow(),
        .horizontalPadding = horizontalPadding,
        .showsShadow = showsShadow,
    };
}

ThemeColor DashboardToolbarButtonBody::fillColor(const DashboardToolbarButtonStyle &style,
                                                 const State &state) {
    // In the light scheme the style's own backgroundColor is ignored.
    const ThemeColor base =
        state.colorScheme == ColorScheme::light ? ThemePalette::white() : style.backgroundColor;
    // Disabled is tested first, so a disabled button under a held mouse keeps its base fill;
    // pressed then wins over hovered.
    if (!state.isEnabled)
        return base;
    if (state.isPressed)
        return style.pressedBackgroundColor;
    if (state.isHovered)
        return ThemePalette::controlPressedBackground();
    return base;
}

ThemeColor DashboardToolbarButtonBody::labelColor(const DashboardToolbarButtonStyle &style) {
    // The palette's red stands in for the desktop's own red, which Qt does not have.
    return style.isDestructive ? ThemePalette::red().withOpacity(0.9) : style.primaryTextColor;
}

ThemeColor DashboardToolbarButtonBody::outlineColor(const DashboardToolbarButtonStyle &style) {
    // Compared by value, so a caller who passes the border colour explicitly gets the surface
    // outline too.
    return style.strokeColor == ThemePalette::border() ? ThemePalette::surfaceOutline() : style.strokeColor;
}
