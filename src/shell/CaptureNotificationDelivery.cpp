/*
 * Maps what the notification server can do to how far notifications get, in a plain switch that
 * keeps no state.
 */
#include "shell/CaptureNotificationDelivery.h"

CaptureNotificationDelivery captureNotificationDelivery(NotificationServerSupport support) {
    switch (support) {
    case NotificationServerSupport::withActions:
        return CaptureNotificationDelivery::ready;
    case NotificationServerSupport::withoutActions:
        return CaptureNotificationDelivery::bannersDisabled;
    case NotificationServerSupport::none:
        break;
    }
    // Also the answer for a value outside the enumeration.
    return CaptureNotificationDelivery::permissionRequired;
}
