/*
 * Paints the label text itself instead of leaving it to QLabel, because the colour depends on the
 * scheme ThemeEnvironment reports for this widget at that moment. QLabel still keeps the text,
 * font, alignment and wrapping.
 */
#include "ui/ThemedLabel.h"

#include "ui/ThemeEnvironment.h"

#include <QPainter>
#include <QStyle>

ThemedLabel::ThemedLabel(const QString &text, ThemeColor color, int pixelSize, QFont::Weight weight,
                         QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color)) {
    setTextFormat(Qt::PlainText);
    setText(text);
    QFont font = this->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(weight);
    setFont(font);
}

void ThemedLabel::setTextColor(const ThemeColor &color) {
    m_color = color;
    update();
}

void ThemedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QPalette palette = this->palette();
    const QColor color = m_color.resolved(ThemeEnvironment::shared().colorScheme(this));
    palette.setColor(QPalette::WindowText, color);
    // A disabled label (a row that cannot be changed now) reads as dimmed.
    QColor dimmed = color;
    // Scales the colour's own alpha, so an opaque colour drops to 0.45 and one at 0.75 to about
    // 0.34.
    dimmed.setAlphaF(color.alphaF() * 0.45);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    // Swaps left and right in a right-to-left layout.
    int flags = QStyle::visualAlignment(layoutDirection(), alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    style()->drawItemText(&painter, contentsRect(), flags, palette, isEnabled(), text(),
                          QPalette::WindowText);
}
