/*
 * Draws the button's label as left-aligned text, resolving its accent colour at every paint so
 * that the label matches the colour scheme in force then.
 */
#include "settings/SettingsTextButton.h"

#include "settings/SettingsControls.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>

SettingsTextButton::SettingsTextButton(const QString &text, int pixelSize, QWidget *parent)
    : PressFeedbackButton(text, parent)
    , m_color(ThemePalette::accent()) {
    SettingsControls::prepareControl(this, text, pixelSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsTextButton::paintLabel(QPainter &painter, const QRectF &rect) {
    QColor ink = m_color.resolved(ThemeEnvironment::shared().colorScheme(this));
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.45);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QPen underline(ink, 1);
        painter.setPen(underline);
        // Half a pixel up from the bottom, the 1 wide pen stays inside the rectangle instead of
        // straddling its edge.
        painter.drawLine(QPointF(rect.left(), rect.bottom() - 0.5),
                         QPointF(rect.right(), rect.bottom() - 0.5));
    }
}
