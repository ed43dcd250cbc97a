#pragma once

#include "platform/notifications/NotificationCenter.h"

// How far the application's notifications reach the user, as far as the desktop tells.
enum class CaptureNotificationDelivery {
    checking,           // no answer yet
    notRequested,       // the user has never been asked
    permissionRequired, // notifications are not shown at all
    bannersDisabled,    // notifications show, but cannot offer their buttons
    ready,              // notifications show with their buttons
};

// What the desktop's notification service means for delivery: no service shows nothing, one
// without actions cannot offer "Save to Kestrova". A desktop never asks the user first, so
// notRequested does not come from here.
CaptureNotificationDelivery captureNotificationDelivery(NotificationServerSupport support);
