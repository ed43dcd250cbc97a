#pragma once

#include "ui/FeedbackAnimation.h"

#include <QObject>
#include <QRectF>
#include <QTransform>

// The press feedback of every clickable element: while pressed with the mouse it is drawn at 97%
// of its size about its centre, never when the press comes from the keyboard, when it is disabled
// or when motion is reduced. The change runs along the feedback curve in 0.12 s, or at once with
// reduced motion. Widgets feed it their state and paint with transform().
class ButtonPressFeedbackModifier : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        bool isPressed = false;
        bool isEnabled = true;
        bool reduceMotion = false;
        bool isKeyEvent = false; // the press comes from a key down or key up
    };

    static constexpr qreal pressedScale = 0.97;

    static qreal scale(const Inputs &inputs);
    static std::optional<FeedbackTiming::Duration> animation(bool reduceMotion);
    // Scales by the factor about the rectangle's centre.
    static QTransform transform(const QRectF &rect, qreal scale);

    explicit ButtonPressFeedbackModifier(QObject *parent = nullptr);

    // Moves the drawn scale to the one the inputs call for; animated unless told otherwise.
    void update(const Inputs &inputs, bool animated = true);
    qreal currentScale() const;
    qreal targetScale() const;
    const FeedbackAnimation &animation() const { return *m_scale; }
    QTransform transform(const QRectF &rect) const { return transform(rect, currentScale()); }

signals:
    // The drawn scale moved: repaint.
    void changed();

private:
    FeedbackAnimation *m_scale;
};
