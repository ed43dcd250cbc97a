#pragma once

#include "ui/ColorScheme.h"

#include <QImage>

// Three update buttons in top-bar rows of an active window: at rest, hovered, and 2.7 s after
// activation, half way through its first sweep; with the highlight's progress of the first and the
// last.
struct UpdateButtonPicture {
    QImage image;
    bool activated = false;
    qreal restingProgress = -1;
    qreal sweepingProgress = -1;
};

UpdateButtonPicture renderUpdateButtons(ColorScheme scheme);
