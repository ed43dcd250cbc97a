#pragma once

#include "ui/ColorScheme.h"

#include <QImage>

// The visual foundation's pieces on the dashboard's panel: toolbar buttons at rest, hovered,
// destructive, disabled and flat, a card and a selected card, and the collection colours.
QImage renderVisualFoundation(ColorScheme scheme);
