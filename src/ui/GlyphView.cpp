/*
 * Paints a named glyph in a fixed square and schedules a repaint only when its name or colour
 * really changes.
 */
#include "ui/GlyphView.h"

#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QPainter>

GlyphView::GlyphView(const QString &glyphName, int size, const ThemeColor &color, QWidget *parent)
    : QWidget(parent)
    , m_name(glyphName)
    , m_color(color) {
    setFixedSize(size, size);
    // Clicks and hovers go to the widget underneath, so a glyph laid over a button does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setGlyphName(const QString &name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void GlyphView::setColor(const ThemeColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    TintedGlyph::paint(painter, QRectF(rect()), m_name,
                       m_color.resolved(ThemeEnvironment::shared().colorScheme(this)));
}
