/*
 * Draws a separator from two stacked one-pixel lines, a dark one above a light one, and looks up
 * the colour scheme on every paint.
 */
#include "sidebar/SidebarDivider.h"

#include "ui/ThemeEnvironment.h"

#include <QPainter>

SidebarDivider::SidebarDivider(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void SidebarDivider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const bool dark = ThemeEnvironment::shared().colorScheme(this) == ColorScheme::dark;
    QColor upper = dark ? QColor(0, 0, 0) : QColor(0x70, 0x70, 0x70);
    upper.setAlphaF(dark ? 0.3f : 0.05f);
    QColor lower(255, 255, 255);
    lower.setAlphaF(dark ? 0.05f : 1.0f);
    // Rows 0 and 1 together cover the fixed height of 2.
    painter.fillRect(QRect(0, 0, width(), 1), upper);
    painter.fillRect(QRect(0, 1, width(), 1), lower);
}
