/*
 * Keeps the flag in file-local storage, reachable only through these two functions.
 */
#include "model/AutomaticCleanup.h"

namespace {
bool enabledFlag = true;
} // namespace

bool automaticCleanupEnabled() {
    return enabledFlag;
}

void setAutomaticCleanupEnabled(bool enabled) {
    enabledFlag = enabled;
}
