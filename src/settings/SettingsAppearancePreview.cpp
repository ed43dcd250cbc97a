/*
 * Draws a miniature window for each appearance mode in that mode's colours, whatever scheme the
 * application itself uses. paint() picks the scheme and paintWindow() draws from back to front:
 * panel, sidebar strip, then bars and blocks. The painter's pen and brush are left changed, and
 * smoothing is up to the caller.
 */
#include "settings/SettingsAppearancePreview.h"

#include "ui/ThemePalette.h"

#include <QPainter>

void SettingsAppearancePreview::paintWindow(QPainter &painter, const QRectF &rect, ColorScheme scheme) {
    const auto color = [scheme](const ThemeColor &themeColor) { return themeColor.resolved(scheme); };
    painter.fillRect(rect, color(ThemePalette::panelBackground()));
    painter.setPen(Qt::NoPen);

    // The sidebar strip: 20 wide with 4 of padding, an accent bar over a text bar.
    const QRectF strip(rect.left(), rect.top(), 20, rect.height());
    painter.fillRect(strip, color(ThemePalette::windowBackground()));
    const QRectF inner = strip.adjusted(4, 4, -4, -4);
    painter.setBrush(color(ThemePalette::accent()));
    painter.drawRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), 4), 2, 2);
    painter.setBrush(color(ThemePalette::secondaryText()));
    painter.drawRoundedRect(QRectF(inner.left(), inner.top() + 8, inner.width(), 3), 2, 2);

    // The content: a title bar over two blocks sharing the rest; 3 from the strip, 6 around.
    const QRectF content(strip.right() + 3, rect.top() + 6, rect.right() - 6 - (strip.right() + 3),
                         rect.height() - 12);
    painter.setBrush(color(ThemePalette::primaryText()));
    painter.drawRoundedRect(QRectF(content.left(), content.top(), content.width(), 3), 2, 2);
    const qreal blocksTop = content.top() + 3 + 4;
    // Bars and gaps are fixed and the blocks halve what remains. For a window 100 by 60 at the
    // origin, the content spans 6 to 54, the blocks start at 13, and each is (54 - 13 - 4) / 2 =
    // 18.5 high.
    const qreal blockHeight = (content.bottom() - blocksTop - 4) / 2;
    painter.setBrush(color(ThemePalette::cardSurface()));
    painter.drawRoundedRect(QRectF(content.left(), blocksTop, content.width(), blockHeight), 3, 3);
    painter.drawRoundedRect(QRectF(content.left(), blocksTop + blockHeight + 4, content.width(), blockHeight),
                            3, 3);
}

void SettingsAppearancePreview::paint(QPainter &painter, const QRectF &area, AppAppearanceMode mode) {
    switch (mode) {
    case AppAppearanceMode::light:
        paintWindow(painter, area, ColorScheme::light);
        return;
    case AppAppearanceMode::dark:
        paintWindow(painter, area, ColorScheme::dark);
        return;
    case AppAppearanceMode::system: {
        // The system mode shows two complete windows side by side, not one cut in the middle: an
        // area 120 wide gives a light and a dark one of 60, each with its own sidebar strip.
        const qreal half = area.width() / 2;
        paintWindow(painter, QRectF(area.left(), area.top(), half, area.height()), ColorScheme::light);
        paintWindow(painter, QRectF(area.left() + half, area.top(), area.width() - half, area.height()),
                    ColorScheme::dark);
        return;
    }
    }
}
