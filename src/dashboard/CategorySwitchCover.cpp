/*
 * Stretches a still picture over its whole area at an opacity set from outside. Setting a picture
 * resets the opacity to 1, since an earlier fade may have left it at 0.
 */
#include "dashboard/CategorySwitchCover.h"

#include <QPainter>

CategorySwitchCover::CategorySwitchCover(QWidget *parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CategorySwitchCover::setPicture(const QPixmap &picture) {
    m_picture = picture;
    m_opacity = 1;
    update();
}

void CategorySwitchCover::setOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

void CategorySwitchCover::paintEvent(QPaintEvent *) {
    if (m_picture.isNull() || m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(rect(), m_picture);
}
