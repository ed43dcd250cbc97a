/*
 * Paints shadows and a fill beneath the child widgets and the outline above them; the outline
 * needs an overlay child because a parent's own painting lies under its children. Style and
 * padding feed reservedMargins(), which gives both the contents margins and the painted rectangle,
 * so layout and painting agree. A change to either goes through updateMargins(), which repaints
 * the surface and the overlay.
 */
#include "ui/SurfaceWidget.h"

#include "ui/ThemeEnvironment.h"

#include <QChildEvent>
#include <QPainter>

// The outline lies over the children; it is only painted and lets every mouse event through.
class SurfaceWidget::OutlineOverlay : public QWidget {
public:
    explicit OutlineOverlay(SurfaceWidget *surface)
        : QWidget(surface)
        , m_surface(surface) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        m_surface->m_style.paintOutline(painter, m_surface->surfaceRect(),
                                        ThemeEnvironment::shared().colorScheme(this));
    }

private:
    SurfaceWidget *m_surface;
};

SurfaceWidget::SurfaceWidget(QWidget *parent)
    : QWidget(parent)
    , m_style(SurfaceShape::roundedRectangle(0), ThemeColor(), false) {
    // Creating the overlay already sends ChildAdded while m_overlay is still null, which is why
    // event() tests the pointer.
    m_overlay = new OutlineOverlay(this);
    updateMargins();
}

void SurfaceWidget::setSurfaceStyle(const ShapeSurfaceShadowStyle &style) {
    m_style = style;
    updateMargins();
}

void SurfaceWidget::setBackground(const std::optional<ThemeColor> &background) {
    m_background = background;
    update();
}

void SurfaceWidget::setPadding(const QMargins &padding) {
    m_padding = padding;
    updateMargins();
}

QMargins SurfaceWidget::reservedMargins() const {
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(m_style.showsShadow());
    // The larger value wins and the two are not added: padding 10 against an outset of 4 reserves
    // 10, not 14.
    return {std::max(m_padding.left(), outsets.left()), std::max(m_padding.top(), outsets.top()),
            std::max(m_padding.right(), outsets.right()), std::max(m_padding.bottom(), outsets.bottom())};
}

QRectF SurfaceWidget::surfaceRect() const {
    return QRectF(rect()).marginsRemoved(reservedMargins().toMarginsF());
}

void SurfaceWidget::updateMargins() {
    setContentsMargins(reservedMargins());
    update();
    m_overlay->update();
}

void SurfaceWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF shapeRect = surfaceRect();
    m_style.paintShadows(painter, shapeRect, scheme);
    if (m_background) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(m_style.shape().path(shapeRect), m_background->resolved(scheme));
    }
}

bool SurfaceWidget::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A new child is stacked on top, so the overlay is raised again to keep the outline above
        // it.
        if (m_overlay && static_cast<QChildEvent *>(event)->child() != m_overlay)
            m_overlay->raise();
        break;
    case QEvent::Resize:
        // No layout manages the overlay, so its size has to follow the surface here.
        m_overlay->setGeometry(rect());
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
