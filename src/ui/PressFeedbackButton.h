#pragma once

#include <QAbstractButton>

class ButtonPressTracker;

// A button that is only its label (icon and text in the surrounding text colour, no insets,
// background or colour of its own), shrunk to 97% about its centre while pressed with the mouse.
// Subclasses with richer labels override paintLabel().
class PressFeedbackButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal iconTextSpacing = 6;

    explicit PressFeedbackButton(QWidget *parent = nullptr);
    explicit PressFeedbackButton(const QString &text, QWidget *parent = nullptr);

    const ButtonPressTracker &pressTracker() const { return *m_press; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the label into the rectangle; the painter already carries the press scale.
    virtual void paintLabel(QPainter &painter, const QRectF &rect);

private:
    ButtonPressTracker *m_press;
};
