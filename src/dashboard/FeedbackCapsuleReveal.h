#pragma once

#include <QEasingCurve>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <chrono>

// How the feedback capsule opens and closes: for a progress p (clamped to 0…1) its content is
// masked by a pill growing from 24 × 20 in the middle to the full capsule, and the content's
// opacity is p², so the text shows only once the pill has mostly opened.
class FeedbackCapsuleReveal {
public:
    static constexpr QSizeF closedSize{24, 20};
    static constexpr qreal cornerRadius = 99;

    static qreal clamped(qreal progress);
    static QRectF maskRect(const QSizeF &size, qreal progress);
    static QPainterPath maskPath(const QSizeF &size, qreal progress);
    static qreal contentOpacity(qreal progress);

    // The entry and exit: the mask, an 18-high rise or fall and a fade, each with its own curve
    // and start. On entry the pill rises and fades in at once and the mask opens a moment later;
    // on exit the mask closes at once and the pill sinks and fades a moment later.
    struct Track {
        enum class Curve { spring, feedback };
        Curve curve;
        std::chrono::milliseconds delay{0};
        friend bool operator==(const Track &, const Track &) = default;
    };
    struct Transition {
        Track reveal;
        Track offset;
        Track opacity;
        friend bool operator==(const Transition &, const Transition &) = default;
    };
    static constexpr qreal hiddenOffset = 18;
    static constexpr std::chrono::milliseconds stagger{80};
    static Transition insertion();
    static Transition removal();
    // The easing and duration of a track's curve.
    static QEasingCurve easing(Track::Curve curve);
    static std::chrono::milliseconds duration(Track::Curve curve);
};
