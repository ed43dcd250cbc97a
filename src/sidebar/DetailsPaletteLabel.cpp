/*
 * Keeps a label's colour in step with the colour scheme by resolving it at each paint and putting
 * it in the palette before QLabel draws.
 */
#include "sidebar/DetailsPaletteLabel.h"

#include "ui/ThemeEnvironment.h"

DetailsPaletteLabel::DetailsPaletteLabel(const QString &text, const ThemeColor &color, int pixelSize,
                                         QFont::Weight weight, QWidget *parent)
    : QLabel(parent)
    , m_color(color) {
    setTextFormat(Qt::PlainText);
    setText(text);
    // Inside a button a label would otherwise take the button's text role, which this never sets.
    setForegroundRole(QPalette::WindowText);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    setFont(f);
}

void DetailsPaletteLabel::paintEvent(QPaintEvent *event) {
    QPalette p = palette();
    const QColor color = m_color.resolved(ThemeEnvironment::shared().colorScheme(this));
    // setPalette() asks for another paint, so setting it each time would repaint without end; the
    // next paint finds the colour equal and stops.
    if (p.color(QPalette::WindowText) != color) {
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}
