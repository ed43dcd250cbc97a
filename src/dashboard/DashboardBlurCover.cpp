#include "dashboard/DashboardBlurCover.h"

#include <QPainter>

void DashboardBlurCover::capture(QWidget *source) {
    const QImage still = source->grab().toImage();
    if (still.isNull()) {
        m_image = {};
        return;
    }
    // Scaling down by the blur radius and back up smoothly spreads each pixel over about
    // that radius, which is what a small blur looks like.
    constexpr int radius = 4;
    const QSize small(std::max(1, still.width() / radius), std::max(1, still.height() / radius));
    m_image = still.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .scaled(still.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_image.setDevicePixelRatio(still.devicePixelRatio());
    update();
}

void DashboardBlurCover::paintEvent(QPaintEvent *) {
    if (!m_image.isNull())
        QPainter(this).drawImage(rect(), m_image);
}
