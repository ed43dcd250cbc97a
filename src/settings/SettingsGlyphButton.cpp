/*
 * Paints a single tinted glyph in the middle of a fixed-size button, dimmed while disabled and
 * outlined while focused. The colour is resolved against the scheme at each paint, so the stored
 * ThemeColor serves light and dark alike.
 */
#include "settings/SettingsGlyphButton.h"

#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QPainter>

SettingsGlyphButton::SettingsGlyphButton(const QString &glyphName, int size, const ThemeColor &color,
                                         const QString &accessibleName, QWidget *parent)
    : PressFeedbackButton(parent)
    , m_glyph(glyphName)
    , m_size(size)
    , m_color(color) {
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointingCursorModifier::apply(this);
}

QSize SettingsGlyphButton::sizeHint() const {
    // A little room around the glyph for the focus ring and an easier target.
    return QSize(m_size + 8, m_size + 8);
}

void SettingsGlyphButton::paintLabel(QPainter &painter, const QRectF &rect) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    QColor ink = m_color.resolved(scheme);
    // Scales the colour's own opacity instead of replacing it: 0.8 becomes 0.36.
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.45);
    const QRectF glyph(rect.center().x() - m_size / 2.0, rect.center().y() - m_size / 2.0, m_size, m_size);
    TintedGlyph::paint(painter, glyph, m_glyph, ink);
    if (hasFocus()) {
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit inwards keeps the whole 1-wide line inside the button, where it is not cut
        // off at the edge.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}
