#pragma once

#include "ui/ThemeColor.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

// The decisions of one sidebar row, apart from its widget: which icon it shows, its background
// and text colours, and how wide its count badge is.
class SidebarRowAppearance {
public:
    static constexpr int rowHeight = 32;
    static constexpr int iconSize = 14;
    static constexpr int minimumBadgeWidth = 24;

    enum class Icon { Dot, ApplicationIcon, Glyph };
    // A dot wins over an application icon, which wins over a glyph; with none, the window glyph.
    static Icon iconChoice(bool hasDot, bool hasApplicationIcon);
    static QString fallbackGlyph() { return QStringLiteral("Macwindow"); }

    // Selected rows keep their background when hovered; hover shows only on unselected rows.
    static const ThemeColor &background(bool selected, bool hovered);
    static const ThemeColor &foreground(bool selected);

    // Counts are drawn in the system's fixed-pitch font, so digits line up from row to row.
    static QFont countFont();
    // The badge width for a count's text width in that font: rounded up, at least 24.
    static int countBadgeWidth(qreal measuredTextWidth);
};
