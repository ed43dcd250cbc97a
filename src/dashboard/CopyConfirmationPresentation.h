#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <chrono>

// The decisions behind the feedback capsule's motion and fill, without a window: what a new or a
// repeated message does over time, where the highlight band lies, how the pill is filled.
class CopyConfirmationPresentation {
public:
    // One step of a presentation. Animations start and the plan goes on at once; only a sleep waits.
    struct Step {
        enum class Kind {
            springScaleTo,   // the capsule's scale, along the spring
            setShimmer,      // the sweep's position, at once
            sleep,           // wait on the monotonic clock; cancelled with the presentation
            linearShimmerTo, // the sweep's position, linearly over `duration`
        };
        Kind kind;
        qreal value = 0;
        std::chrono::milliseconds duration{0};
        friend bool operator==(const Step &, const Step &) = default;
    };

    static constexpr std::chrono::milliseconds sweepDelay{340};
    static constexpr std::chrono::milliseconds sweepDuration{650};
    static constexpr std::chrono::milliseconds pulseHold{120};
    static constexpr qreal pulseScale = 1.03;
    // The band is this share of the text's width and travels this many widths.
    static constexpr qreal bandWidth = 0.35;
    static constexpr qreal bandTravel = 1.7;

    // A new message settles the scale, rewinds the sweep and, unless motion is reduced or the
    // message is an error, sweeps after a short pause. A repeat pulses once (nothing with reduced
    // motion) and never sweeps again.
    static QList<Step> plan(bool isRepeated, bool isError, bool reduceMotion);

    // Whether the highlight lies over the text at all.
    static bool showsSweep(bool isError, bool reduceMotion) { return !isError && !reduceMotion; }
    // The band for a sweep position: 0 puts it just before the text, 1 just past it.
    static QRectF sweepBand(const QRectF &textRect, qreal progress);
    // The scale drawn: reduced motion keeps the capsule at its size whatever the pulse says.
    static qreal displayedScale(qreal repeatScale, bool reduceMotion) {
        return reduceMotion ? 1.0 : repeatScale;
    }

    // The pill's fills, bottom first: a solid colour when transparency is reduced, else the panel
    // colour a little translucent (standing in for a frosted blur) under a faint white sheen.
    static QList<QColor> fills(ColorScheme scheme, bool reduceTransparency);
};
