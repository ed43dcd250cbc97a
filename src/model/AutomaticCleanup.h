#pragma once

// The process-wide switch for automatic cleanup: the purge of items carrying a deletion date,
// retention, the storage budget and the first-run example cards do nothing while it is off.
// It starts on and is never stored; the launch's legacy-history step turns it off for the rest
// of the process so that nothing is removed from a history the user may still want restored.
// Capture, sync and the user's own deletions do not look at it. Main thread only.
bool automaticCleanupEnabled();
void setAutomaticCleanupEnabled(bool enabled);
