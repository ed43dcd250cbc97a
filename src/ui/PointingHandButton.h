#pragma once

#include <QPushButton>

class ButtonPressTracker;

// A standard push button (configured like any other: icon, flat look, menu, signals) that shows
// the pointing hand while enabled and the arrow while disabled, and draws itself at 97% of its
// size about its centre while pressed with the mouse, unless motion is reduced. The controls
// that draw a face of their own (an ellipsis, a check box) paint it in paintButton(), under the
// same press scale.
class PointingHandButton : public QPushButton {
    Q_OBJECT
public:
    explicit PointingHandButton(QWidget *parent = nullptr);
    explicit PointingHandButton(const QString &text, QWidget *parent = nullptr);

    // The scale the button is drawn at now.
    qreal drawnScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the button into its rectangle; the painter already carries the press scale. A push
    // button's look unless overridden.
    virtual void paintButton(QPainter &painter);

private:
    ButtonPressTracker *m_press;
};
