#pragma once

#include <QObject>

class QWidget;

// Clickable elements show the pointing hand while they are enabled and the ordinary arrow while
// they (or an ancestor) are disabled; enabling or disabling switches at once, without the mouse
// having to move.
class PointingCursorModifier : public QObject {
    Q_OBJECT
public:
    static Qt::CursorShape cursorShape(bool isEnabled);
    // Gives the widget this cursor behaviour for the rest of its life; applying it twice is harmless.
    static void apply(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PointingCursorModifier(QWidget *widget);
    void refresh();

    QWidget *m_widget;
};
