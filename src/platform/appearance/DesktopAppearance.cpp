/*
 * Gives the abstract appearance interface its defaulted destructor, out of line.
 */
#include "platform/appearance/DesktopAppearance.h"

DesktopAppearance::~DesktopAppearance() = default;
