#include "ui/ThemedTextLine.h"

#include "ui/ThemeEnvironment.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// A painted line of text reads as text to assistive technologies.
QAccessibleInterface *textLineInterface(const QString &className, QObject *object) {
    if (className != QLatin1String("ThemedTextLine") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
}

} // namespace

ThemedTextLine::ThemedTextLine(const QString &text, const ThemeColor &color, int pixelSize,
                               QFont::Weight weight, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color) {
    // Before anything here tells assistive technologies about the line.
    static const bool installed = [] {
        QAccessible::installFactory(&textLineInterface);
        return true;
    }();
    Q_UNUSED(installed);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ThemedTextLine::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ThemedTextLine::setColor(const ThemeColor &color) {
    m_color = color;
    update();
}

void ThemedTextLine::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize ThemedTextLine::sizeHint() const {
    // Rounded up: a width rounded down would cut the last letter off with an ellipsis.
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, fontMetrics().height());
}

QSize ThemedTextLine::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

void ThemedTextLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(m_color.resolved(ThemeEnvironment::shared().colorScheme(this)));
    // Drawn as one line: the text is the user's, never markup.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width(), Qt::TextSingleLine);
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shown);
}
