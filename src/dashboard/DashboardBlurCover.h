#pragma once

#include <QImage>
#include <QWidget>

// A blurred still of the dashboard behind an open collection dialog: cheaper than a live effect,
// and the dashboard takes no input while a dialog is up anyway.
class DashboardBlurCover : public QWidget {
public:
    using QWidget::QWidget;

    // Takes a new still of the source.
    void capture(QWidget *source);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage m_image;
};
