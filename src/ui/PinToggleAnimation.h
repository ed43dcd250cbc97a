#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>

class QColor;
class QPainter;
class QRectF;
class QVariantAnimation;

// How a widget shows an item's pin state changing: the pinned badge and the glyph of a pin button
// go from one state to the other along the pin toggle's ease-in-out curve in 0.25 s, or at once
// when motion is reduced or nobody sees the change. Widgets paint with pinnedLook().
class PinToggleAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{250};
    // The ease-in-out cubic, control points (0.42, 0) and (0.58, 1).
    static QEasingCurve curve();

    explicit PinToggleAnimation(bool pinned = false, QObject *parent = nullptr);

    bool isPinned() const { return m_pinned; }
    // 0 unpinned, 1 pinned, between the two while the change runs.
    qreal pinnedLook() const { return m_look; }
    // Moves to a pin state; animated only when asked and motion is not reduced.
    void setPinned(bool pinned, bool animated);

    // A pin button's glyph in the rectangle: "Pin" giving way to "Unpin" as the look goes to pinned.
    void paintButtonGlyph(QPainter &painter, const QRectF &rect, const QColor &color) const;

Q_SIGNALS:
    // The look moved: repaint.
    void changed();

private:
    void setLook(qreal look);

    bool m_pinned;
    qreal m_look;
    QVariantAnimation *m_animation = nullptr;
};
