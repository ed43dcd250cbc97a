/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "platform/desktop/DesktopSettingsOpener.h"

DesktopSettingsOpener::~DesktopSettingsOpener() = default;
