#pragma once

#include <QWidget>

#include <functional>

// The dimmer behind the details pane, over the whole dashboard: a click on it closes the pane.
class DetailsDimmer : public QWidget {
public:
    DetailsDimmer(std::function<void()> onClick, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onClick;
};
