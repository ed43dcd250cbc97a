#pragma once

#include "ui/ButtonPressFeedbackModifier.h"

#include <QObject>
#include <QPointF>

class QWidget;

// Press feedback that follows the pointer rather than the button's own pressed state, for buttons
// that keep their standard look: pressed from a left-button press on the widget until the
// button is released or the pointer has moved more than 10 points away from where it went down.
// It never triggers anything itself; the button still acts on release as it always does.
class PointerButtonPressFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr qreal maximumDistance = 10.0;

    explicit PointerButtonPressFeedback(QWidget *widget);

    // The feedback attached to a widget, if any.
    static PointerButtonPressFeedback *of(const QWidget *widget);

    bool isPressed() const { return m_pressed; }
    const ButtonPressFeedbackModifier &feedback() const { return *m_feedback; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPressed(bool pressed);
    void refresh();

    QWidget *m_widget;
    ButtonPressFeedbackModifier *m_feedback;
    bool m_pressed = false;
    QPointF m_origin;
};
