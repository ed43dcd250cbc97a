#pragma once

#include "ui/SurfaceWidget.h"

// The raised look of the dashboard's main panels (the content column, the settings pane): a
// rounded rectangle of radius 10 with the surface outline and shadow, and 8 points of space above,
// on the trailing side and below, none on the leading side beyond what the outline and shadow need.
class DashboardSurface : public SurfaceWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 10;
    static constexpr int spacing = 8;

    explicit DashboardSurface(QWidget *parent = nullptr);

    // The padding for a layout direction: the trailing side is the right one left to right.
    static QMargins paddingFor(Qt::LayoutDirection direction);

protected:
    void changeEvent(QEvent *event) override;
};
