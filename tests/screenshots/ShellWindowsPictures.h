#pragma once

#include "ui/ColorScheme.h"

#include <QImage>

class ShellWindows;
struct ShellEnvironment;

// The dashboard window with an empty history, 960 x 600, drawn over black.
QImage renderEmptyDashboard(ShellWindows &windows, ColorScheme scheme);

// The Fast Paste panel over a desktop colour, after a few items of several kinds are copied; the
// panel stays open.
QImage renderFastPastePanel(ShellEnvironment &env, ShellWindows &windows, ColorScheme scheme);
