#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <optional>

class QVariantAnimation;

// The timing of press and hover feedback: one easing curve for both.
namespace FeedbackTiming {

using Duration = std::chrono::milliseconds;

// The cubic timing curve with control points (0.23, 1) and (0.32, 1).
QEasingCurve curve();

inline constexpr Duration press{120};
inline constexpr Duration hover{160};
inline constexpr Duration reducedMotionHover{100};

} // namespace FeedbackTiming

// A value a widget paints with (a scale, a fill colour) that moves to a new target either at once
// or along the feedback curve. Only what is painted animates, never a widget's geometry.
class FeedbackAnimation : public QObject {
    Q_OBJECT
public:
    explicit FeedbackAnimation(const QVariant &initial, QObject *parent = nullptr);
    ~FeedbackAnimation() override;

    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }
    bool isRunning() const;
    // How the latest move was made: its duration, or nothing when it jumped.
    std::optional<FeedbackTiming::Duration> lastTransition() const { return m_lastTransition; }

    // Moves towards the target from the current value; without a duration it jumps there. A move
    // to the target already being approached changes nothing.
    void animateTo(const QVariant &target, std::optional<FeedbackTiming::Duration> duration);

signals:
    void valueChanged();

private:
    void setValue(const QVariant &value);

    QVariant m_value;
    QVariant m_target;
    std::optional<FeedbackTiming::Duration> m_lastTransition;
    QVariantAnimation *m_animation = nullptr;
};
