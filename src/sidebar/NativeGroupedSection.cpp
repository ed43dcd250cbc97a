/*
 * Stacks rows without gaps in a vertical layout and paints one filled, outlined rounded rectangle
 * behind them, in the scheme found at each paint.
 */
#include "sidebar/NativeGroupedSection.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

NativeGroupedSection::NativeGroupedSection(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void NativeGroupedSection::addRow(QWidget *row) {
    m_layout->addWidget(row);
}

void NativeGroupedSection::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    QPainterPath shape;
    // Half a pixel inwards puts the 1-pixel pen on pixel centres; on the edge itself, half the
    // line would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, ThemePalette::subtleShade().resolved(scheme));
    painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
    painter.drawPath(shape);
}
