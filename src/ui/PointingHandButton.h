#pragma once

#include <QPushButton>

class ButtonPressTracker;

// A standard push button (configured like any other: icon, flat look, menu, signals) that shows
// the pointing hand while enabled and draws itself at 97% of its size about its centre while
// pressed with the mouse, unless motion is reduced.
class PointingHandButton : public QPushButton {
    Q_OBJECT
public:
    explicit PointingHandButton(QWidget *parent = nullptr);
    explicit PointingHandButton(const QString &text, QWidget *parent = nullptr);

    // The scale the button is drawn at now.
    qreal drawnScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ButtonPressTracker *m_press;
};
