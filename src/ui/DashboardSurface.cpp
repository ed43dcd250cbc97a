/*
 * Gives a panel its outline, shadow and padding, and recomputes the padding when the layout
 * direction changes.
 */
#include "ui/DashboardSurface.h"

#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemePalette.h"

#include <QEvent>

DashboardSurface::DashboardSurface(QWidget *parent)
    : SurfaceWidget(parent) {
    setSurfaceStyle(SurfaceShadowStyle(cornerRadius, ThemePalette::surfaceOutline(), true));
    setPadding(paddingFor(layoutDirection()));
}

QMargins DashboardSurface::paddingFor(Qt::LayoutDirection direction) {
    // QMargins takes left, top, right, bottom, so right to left gives 8, 8, 0, 8.
    return direction == Qt::RightToLeft ? QMargins(spacing, spacing, 0, spacing)
                                        : QMargins(0, spacing, spacing, spacing);
}

void DashboardSurface::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LayoutDirectionChange)
        setPadding(paddingFor(layoutDirection()));
    SurfaceWidget::changeEvent(event);
}
