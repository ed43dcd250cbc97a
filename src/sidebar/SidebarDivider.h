#pragma once

#include <QWidget>

// A two-line etched separator, 2 px high, filling the width.
class SidebarDivider : public QWidget {
    Q_OBJECT
public:
    explicit SidebarDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
