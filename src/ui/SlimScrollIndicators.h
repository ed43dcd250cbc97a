#pragma once

class QAbstractScrollArea;

// The slim scroll indicators of the application's panels: a rounded grey handle over the panel's
// own fill, without arrows or a track, legible in either scheme.
namespace SlimScrollIndicators {

void apply(QAbstractScrollArea *area);

} // namespace SlimScrollIndicators
