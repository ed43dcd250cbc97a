/*
 * Maps a row's state to its look without keeping any; colours come back as theme colours, still to
 * be resolved for a colour scheme.
 */
#include "sidebar/SidebarRowAppearance.h"

#include "ui/ThemePalette.h"

#include <QFontDatabase>

#include <cmath>

SidebarRowAppearance::Icon SidebarRowAppearance::iconChoice(bool hasDot, bool hasApplicationIcon) {
    if (hasDot)
        return Icon::Dot;
    return hasApplicationIcon ? Icon::ApplicationIcon : Icon::Glyph;
}

const ThemeColor &SidebarRowAppearance::background(bool selected, bool hovered) {
    if (selected)
        return ThemePalette::selectedRowBackground();
    return hovered ? ThemePalette::hoverHighlight() : ThemePalette::clear();
}

const ThemeColor &SidebarRowAppearance::foreground(bool selected) {
    return selected ? ThemePalette::selectedText() : ThemePalette::iconTint();
}

QFont SidebarRowAppearance::countFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

int SidebarRowAppearance::countBadgeWidth(qreal measuredTextWidth) {
    // Rounding up keeps a fractional width from cutting the last digit: 30.2 gives 31, while 9.5
    // gives 10 and is raised to 24. The cast gives std::max two ints to compare.
    return std::max(int(std::ceil(measuredTextWidth)), minimumBadgeWidth);
}
