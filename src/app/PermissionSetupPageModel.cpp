/*
 * Turns the plain values of one setup step into the texts, button states and announcements of the
 * page, keeping nothing between calls. page() fills the texts of the step, lets one of two helpers
 * fill the status part, then derives the primary button from the same input. The button's title
 * and its action are worked out by separate functions that test the same values, so a new state
 * has to be handled in both. The last two functions compare a state with the one before it and
 * treat a missing earlier state as the first display.
 */
#include "app/PermissionSetupPageModel.h"

using Step = PermissionSetupProgress::Step;
using Delivery = CaptureNotificationDelivery;

// A step other than accessibility is judged by the notification delivery alone, so an
// Accessibility grant has no effect here once that step is left.
bool PermissionSetupPageModel::isStepDone(const Input &input) {
    if (input.step == Step::accessibility)
        return input.accessibilityGranted;
    return input.notificationDelivery == Delivery::ready;
}

PermissionSetupPageModel::PrimaryAction PermissionSetupPageModel::primaryAction(const Input &input) {
    if (input.step == Step::accessibility)
        return input.accessibilityGranted ? PrimaryAction::advance : PrimaryAction::openAccessibilitySettings;
    if (input.notificationDelivery == Delivery::ready)
        return PrimaryAction::complete;
    // An error turns the button into a retry whatever the delivery is: permissionRequired with an
    // error requests again, while without one it leads to the settings. Ready is tested earlier,
    // so an old error cannot hold back completion.
    if (input.notificationDelivery == Delivery::notRequested || input.errorMessage)
        return PrimaryAction::requestNotifications;
    // Reached by permissionRequired, bannersDisabled and checking when there is no error. In the
    // checking case page() keeps the button disabled, so the action is not offered to the user.
    return PrimaryAction::openNotificationSettings;
}

namespace {

// The order of the tests decides which text wins. A running request comes first on either step,
// and checking comes before the error, so a disabled button says what it is waiting for rather
// than "Try Again".
QString primaryTitle(const PermissionSetupPageModel::Input &input) {
    if (input.isRequesting)
        return QStringLiteral("Requesting\u2026");
    if (input.step == Step::accessibility)
        return input.accessibilityGranted ? QStringLiteral("Continue")
                                          : QStringLiteral("Open Accessibility Settings");
    switch (input.notificationDelivery) {
    case Delivery::ready:
        return QStringLiteral("Open Kestrova");
    case Delivery::checking:
        return QStringLiteral("Checking\u2026");
    // The remaining deliveries share the tests below, because an error replaces the title of each
    // of them.
    default:
        break;
    }
    if (input.errorMessage)
        return QStringLiteral("Try Again");
    if (input.notificationDelivery == Delivery::notRequested)
        return QStringLiteral("Enable Notifications");
    return QStringLiteral("Open Notification Settings");
}

// When granted, the instruction stays empty, which the page struct defines as having none.
void fillAccessibilityState(PermissionSetupPageModel::Page &page, bool granted) {
    if (granted) {
        page.statusIcon = PermissionSetupPageModel::StatusIcon::done;
        page.statusLine = QStringLiteral("Pasting into other apps is available");
        return;
    }
    page.statusIcon = PermissionSetupPageModel::StatusIcon::info;
    page.statusLine = QStringLiteral("Pasting into other apps is unavailable");
    page.instruction =
        QStringLiteral("This display does not offer the XTEST extension that pasting into other apps "
                       "needs. Sign in to an X11 session that offers it, then open Kestrova again. "
                       "Copying and shortcuts work without it.");
}

// The info icon is set first and only ready replaces it. Checking, notRequested and ready leave
// the instruction empty.
void fillNotificationState(PermissionSetupPageModel::Page &page, Delivery delivery) {
    page.statusIcon = PermissionSetupPageModel::StatusIcon::info;
    switch (delivery) {
    case Delivery::checking:
        page.statusLine = QStringLiteral("Checking notification access\u2026");
        break;
    case Delivery::notRequested:
        page.statusLine = QStringLiteral("Enable notifications when you're ready");
        break;
    case Delivery::permissionRequired:
        page.statusLine = QStringLiteral("Notification access is off");
        page.instruction = QStringLiteral("Start your desktop's notification service, then return here. "
                                          "You can also skip this step.");
        break;
    case Delivery::bannersDisabled:
        page.statusLine = QStringLiteral("Notification buttons are off");
        page.instruction = QStringLiteral("Use a notification service that shows buttons on notifications "
                                          "so prompts can offer Save to Kestrova.");
        break;
    case Delivery::ready:
        page.statusIcon = PermissionSetupPageModel::StatusIcon::done;
        page.statusLine = QStringLiteral("Notifications enabled");
        break;
    }
}

} // namespace

// For example, the notification step with permissionRequired, no error and no settings page gets
// the action openNotificationSettings, so the primary button is hidden and Skip and Back remain.
// With an error the action becomes requestNotifications, and the button shows as "Try Again".
PermissionSetupPageModel::Page PermissionSetupPageModel::page(const Input &input) {
    Page page;
    const bool accessibility = input.step == Step::accessibility;
    if (accessibility) {
        page.title = QStringLiteral("Use Fast Paste anywhere");
        page.subtitle = QStringLiteral("Paste into other apps and use shortcuts across your computer. "
                                       "Pasting needs the X server's XTEST "
                                       "extension.");
        page.stepName = QStringLiteral("Accessibility");
        page.stepCounter = QStringLiteral("Step 1 of 2");
        page.footnote = QStringLiteral("Saving clipboard history does not require this permission.");
        page.showsSkip = !input.accessibilityGranted;
        page.doneAnnouncement =
            QStringLiteral("Pasting into other apps is available. Continue to notifications.");
        fillAccessibilityState(page, input.accessibilityGranted);
    } else {
        page.title = QStringLiteral("Get save notifications");
        page.subtitle =
            QStringLiteral("Review copied items from a notification when you use Ask Before Saving.");
        page.stepName = QStringLiteral("Notifications");
        page.stepCounter = QStringLiteral("Step 2 of 2");
        page.secondSegmentFilled = true;
        page.footnote = QStringLiteral("Optional. Automatic saving works without notifications; this does "
                                       "not change your capture mode.");
        page.showsBack = true;
        page.showsSkip = input.notificationDelivery != Delivery::ready;
        page.doneAnnouncement = QStringLiteral("Notifications enabled. Kestrova is ready.");
        fillNotificationState(page, input.notificationDelivery);
    }
    page.errorMessage = input.errorMessage;
    page.isStepDone = isStepDone(input);

    page.primaryTitle = primaryTitle(input);
    page.showsSpinner = input.isRequesting;
    // A delivery still being checked disables the button only on the notification step, so the
    // first step never waits for it. A running request disables it on both.
    page.primaryEnabled =
        !input.isRequesting && (accessibility || input.notificationDelivery != Delivery::checking);
    switch (primaryAction(input)) {
    case PrimaryAction::openAccessibilitySettings:
        page.showsPrimary = input.accessibilitySettingsAvailable;
        break;
    case PrimaryAction::openNotificationSettings:
        // While a request runs or the state is still being read, the button says so.
        page.showsPrimary = input.notificationSettingsAvailable || input.isRequesting ||
                            input.notificationDelivery == Delivery::checking;
        break;
    // Advancing, requesting and completing need no settings page of the desktop, so their button
    // is always shown.
    default:
        page.showsPrimary = true;
        break;
    }
    return page;
}

std::optional<QString> PermissionSetupPageModel::announcement(const std::optional<Page> &previous,
                                                              const Page &current) {
    // Only the two done flags are compared, not the steps. A redraw with an unchanged done state
    // therefore stays silent, and so does moving from one done step to another.
    if (!previous || previous->isStepDone || !current.isStepDone)
        return std::nullopt;
    return current.doneAnnouncement;
}

bool PermissionSetupPageModel::headingTakesFocus(const std::optional<Input> &previous, const Input &current) {
    return previous && previous->step != current.step;
}
