#pragma once

#include "ui/ButtonPressFeedbackModifier.h"

#include <QComboBox>

// A standard pop-up picker that shows the pointing hand while enabled and, like the pointing-hand
// button, draws itself at 97% about its centre while the mouse holds it (its list is open from a
// mouse press), unless motion is reduced. A list opened from the keyboard draws it at full size.
class PointingHandPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit PointingHandPopUpButton(QWidget *parent = nullptr);

    qreal drawnScale() const;
    bool isPressedByMouse() const { return m_mousePressed; }

    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setMousePressed(bool pressed);
    ButtonPressFeedbackModifier::Inputs inputs() const;

    bool m_mousePressed = false;
};
