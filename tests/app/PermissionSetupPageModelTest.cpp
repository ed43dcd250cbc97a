/*
 * Checks the permission setup page as pure functions: an input goes in, and a page, an action, an
 * announcement or a focus decision comes out, with no window or service involved. Inputs name only
 * the fields that matter and leave the others at their defaults. One table ties each state to its
 * info box and buttons, and its neighbouring rows often differ in a single field to show what that
 * field changes. The last two tests compare a previous state with the current one, where no
 * previous state stands for the first display.
 */
#include "app/PermissionSetupPageModel.h"

#include <gtest/gtest.h>

// GCC 12 takes the table's unset std::optional members for uninitialised (a known false alarm).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using Model = PermissionSetupPageModel;
using Step = PermissionSetupProgress::Step;
using Delivery = CaptureNotificationDelivery;
using Action = Model::PrimaryAction;
using Icon = Model::StatusIcon;

// Marks the rows whose page shows no instruction under the status line, so that the gap in the
// table reads as intended.
const QString noInstruction;

// Covers the texts that depend on the step alone. Permission states are left at their defaults
// here, since the table in the next test varies them.
TEST(PermissionSetupPageModelTest, StepTexts) {
    const Model::Page accessibility = Model::page({.step = Step::accessibility});
    EXPECT_EQ(accessibility.title, "Use Fast Paste anywhere");
    EXPECT_EQ(accessibility.subtitle,
              "Paste into other apps and use shortcuts across your computer. Pasting needs the X "
              "server's XTEST extension.");
    EXPECT_EQ(accessibility.stepName, "Accessibility");
    EXPECT_EQ(accessibility.stepCounter, "Step 1 of 2");
    EXPECT_FALSE(accessibility.secondSegmentFilled);
    EXPECT_EQ(accessibility.footnote, "Saving clipboard history does not require this permission.");
    // The first step has nothing before it to go back to; the notification page below expects the
    // opposite.
    EXPECT_FALSE(accessibility.showsBack);

    // Every step other than the Accessibility one is the notification page.
    for (const Step step : {Step::notifications, Step::completed}) {
        // Completed is not a page of its own: an input that still carries it gets the same texts
        // and the same "Step 2 of 2" as the notification step.
        const Model::Page notifications = Model::page({.step = step});
        EXPECT_EQ(notifications.title, "Get save notifications");
        EXPECT_EQ(notifications.subtitle,
                  "Review copied items from a notification when you use Ask Before Saving.");
        EXPECT_EQ(notifications.stepName, "Notifications");
        EXPECT_EQ(notifications.stepCounter, "Step 2 of 2");
        EXPECT_TRUE(notifications.secondSegmentFilled);
        EXPECT_EQ(notifications.footnote, "Optional. Automatic saving works without notifications; this does "
                                          "not change your capture mode.");
        EXPECT_TRUE(notifications.showsBack);
    }
}

// Where several conditions hold at once, the rows fix which one wins. Ready beats an earlier
// error, so the button says "Open Kestrova" and not "Try Again". An error beats a missing service,
// so the button asks again instead of opening settings. A running request changes the label and
// disables the button but leaves the action as it was.
TEST(PermissionSetupPageModelTest, StatesGiveTheirInfoBoxAndPrimaryButton) {
    const struct Case {
        const char *name;
        // A notification row that leaves out notificationDelivery is the state in which the answer
        // is not known yet, shown as "Checking…".
        Model::Input input;
        Icon icon;
        QString statusLine;
        QString instruction;
        // False where the button would open a settings page that is not available. A failed or
        // running request shows the button even then, as the rows without a service demonstrate.
        bool showsPrimary;
        // Compared for hidden buttons too: the model gives a title whether or not the button is
        // shown, so a hidden one still has "Open Accessibility Settings" or its notification
        // counterpart.
        QString primaryTitle;
        // False only in the checking row and the two requesting rows. A hidden button counts as
        // enabled, so this field must not be used to decide whether it is shown.
        bool primaryEnabled;
        // Comes from primaryAction() on the same input and not from the page, so title and action
        // are worked out separately and the table keeps them in step.
        Action action;
        // In each row this is the opposite of done: skipping is offered as long as the step is
        // open and disappears once there is nothing left to skip.
        bool showsSkip;
        // Goes together with the done icon in each row. The announcement test below relies on this
        // state changing from one page to the next.
        bool done;
    } cases[] = {
        {"accessibility missing, no settings page",
         {.step = Step::accessibility},
         Icon::info,
         "Pasting into other apps is unavailable",
         "This display does not offer the XTEST extension that pasting into other apps needs. Sign in to "
         "an X11 session that offers it, then open Kestrova again. Copying and shortcuts work without it.",
         false,
         "Open Accessibility Settings",
         true,
         Action::openAccessibilitySettings,
         true,
         false},
        {"accessibility missing, settings page",
         {.step = Step::accessibility, .accessibilitySettingsAvailable = true},
         Icon::info,
         "Pasting into other apps is unavailable",
         "This display does not offer the XTEST extension that pasting into other apps needs. Sign in to "
         "an X11 session that offers it, then open Kestrova again. Copying and shortcuts work without it.",
         true,
         "Open Accessibility Settings",
         true,
         Action::openAccessibilitySettings,
         true,
         false},
        {"accessibility granted",
         {.step = Step::accessibility, .accessibilityGranted = true},
         Icon::done,
         "Pasting into other apps is available",
         noInstruction,
         true,
         "Continue",
         true,
         Action::advance,
         false,
         true},
        // The notification page does not look at the Accessibility permission.
        {"checking",
         {.step = Step::notifications, .accessibilityGranted = true},
         Icon::info,
         "Checking notification access\u2026",
         noInstruction,
         true,
         "Checking\u2026",
         false,
         Action::openNotificationSettings,
         true,
         false},
        {"not requested",
         {.step = Step::notifications, .notificationDelivery = Delivery::notRequested},
         Icon::info,
         "Enable notifications when you're ready",
         noInstruction,
         true,
         "Enable Notifications",
         true,
         Action::requestNotifications,
         true,
         false},
        {"no notification service",
         {.step = Step::notifications, .notificationDelivery = Delivery::permissionRequired},
         Icon::info,
         "Notification access is off",
         "Start your desktop's notification service, then return here. You can also skip this step.",
         false,
         "Open Notification Settings",
         true,
         Action::openNotificationSettings,
         true,
         false},
        {"no notification service, settings page",
         {.step = Step::notifications,
          .notificationDelivery = Delivery::permissionRequired,
          .notificationSettingsAvailable = true},
         Icon::info,
         "Notification access is off",
         "Start your desktop's notification service, then return here. You can also skip this step.",
         true,
         "Open Notification Settings",
         true,
         Action::openNotificationSettings,
         true,
         false},
        {"service without buttons",
         {.step = Step::notifications, .notificationDelivery = Delivery::bannersDisabled},
         Icon::info,
         "Notification buttons are off",
         "Use a notification service that shows buttons on notifications so prompts can offer Save to "
         "Kestrova.",
         false,
         "Open Notification Settings",
         true,
         Action::openNotificationSettings,
         true,
         false},
        {"ready",
         {.step = Step::notifications, .notificationDelivery = Delivery::ready},
         Icon::done,
         "Notifications enabled",
         noInstruction,
         true,
         "Open Kestrova",
         true,
         Action::complete,
         false,
         true},
        // A failed request offers to try again, which is a request, wherever the state is.
        {"failed request, no service",
         {.step = Step::notifications,
          .notificationDelivery = Delivery::permissionRequired,
          .errorMessage = QStringLiteral("failed")},
         Icon::info,
         "Notification access is off",
         "Start your desktop's notification service, then return here. You can also skip this step.",
         true,
         "Try Again",
         true,
         Action::requestNotifications,
         true,
         false},
        {"failed request found ready",
         {.step = Step::notifications,
          .notificationDelivery = Delivery::ready,
          .errorMessage = QStringLiteral("failed")},
         Icon::done,
         "Notifications enabled",
         noInstruction,
         true,
         "Open Kestrova",
         true,
         Action::complete,
         false,
         true},
        // While a request runs the button says so and cannot be pressed again.
        {"requesting",
         {.step = Step::notifications, .notificationDelivery = Delivery::notRequested, .isRequesting = true},
         Icon::info,
         "Enable notifications when you're ready",
         noInstruction,
         true,
         "Requesting\u2026",
         false,
         Action::requestNotifications,
         true,
         false},
        {"requesting, no service",
         {.step = Step::notifications,
          .notificationDelivery = Delivery::permissionRequired,
          .isRequesting = true},
         Icon::info,
         "Notification access is off",
         "Start your desktop's notification service, then return here. You can also skip this step.",
         true,
         "Requesting\u2026",
         false,
         Action::openNotificationSettings,
         true,
         false},
    };
    for (const Case &c : cases) {
        // Puts the row's name into each failure message, since all rows share the checks below.
        SCOPED_TRACE(c.name);
        const Model::Page page = Model::page(c.input);
        EXPECT_EQ(page.statusIcon, c.icon);
        EXPECT_EQ(page.statusLine, c.statusLine);
        EXPECT_EQ(page.instruction, c.instruction);
        EXPECT_EQ(page.showsPrimary, c.showsPrimary);
        EXPECT_EQ(page.primaryTitle, c.primaryTitle);
        EXPECT_EQ(page.primaryEnabled, c.primaryEnabled);
        // Taken from the input and not from a column: the spinner follows the running request
        // alone, so "Checking…" disables the button without showing one.
        EXPECT_EQ(page.showsSpinner, c.input.isRequesting);
        EXPECT_EQ(Model::primaryAction(c.input), c.action);
        EXPECT_EQ(page.showsSkip, c.showsSkip);
        EXPECT_EQ(page.isStepDone, c.done);
        // The message is passed on unchanged in every state, also in the row where the request
        // failed but the service was then found ready and the button no longer offers a retry.
        EXPECT_EQ(page.errorMessage, c.input.errorMessage);
    }
}

// Uses whole pages as the before and after, and expects a text only when the step was open before
// and is done now.
TEST(PermissionSetupPageModelTest, AnnouncesOnlyWhenTheStepBecomesDone) {
    const Model::Page accessibilityMissing = Model::page({.step = Step::accessibility});
    const Model::Page accessibilityGranted =
        Model::page({.step = Step::accessibility, .accessibilityGranted = true});
    // Both permissions are given here, as they would be for a user who granted the first step
    // before reaching the second.
    const Model::Page notificationsReady = Model::page(
        {.step = Step::notifications, .accessibilityGranted = true, .notificationDelivery = Delivery::ready});
    const Model::Page notificationsOff =
        Model::page({.step = Step::notifications, .notificationDelivery = Delivery::permissionRequired});

    // The text begins with the new page's status line and adds what comes next: "Pasting into
    // other apps is available" followed by "Continue to notifications."
    EXPECT_EQ(Model::announcement(accessibilityMissing, accessibilityGranted),
              QStringLiteral("Pasting into other apps is available. Continue to notifications."));
    // The step is the same in both pages and only the delivery state differs. As this is the last
    // step, the added sentence says that the application is ready instead of pointing to another
    // page.
    EXPECT_EQ(Model::announcement(notificationsOff, notificationsReady),
              QStringLiteral("Notifications enabled. Kestrova is ready."));
    // Already there at the first display, staying there, going away, or moving between two done
    // pages: nothing to tell.
    EXPECT_FALSE(Model::announcement(std::nullopt, accessibilityGranted));
    EXPECT_FALSE(Model::announcement(accessibilityGranted, accessibilityGranted));
    EXPECT_FALSE(Model::announcement(accessibilityGranted, accessibilityMissing));
    // The step changes but both pages are done, so nothing became done just now. Reacting to a
    // changed status line instead would speak here, and again on the way back in the next check.
    EXPECT_FALSE(Model::announcement(accessibilityGranted, notificationsReady));
    EXPECT_FALSE(Model::announcement(notificationsReady, accessibilityGranted));
}

// Compares inputs by their step. Focus moves to the heading when a different page appears, and
// stays where it is while one page only changes its state.
TEST(PermissionSetupPageModelTest, HeadingTakesFocusWhenTheStepChanges) {
    const Model::Input accessibility{.step = Step::accessibility};
    const Model::Input granted{.step = Step::accessibility, .accessibilityGranted = true};
    const Model::Input notifications{.step = Step::notifications};
    // At the first display there is no earlier step to differ from, so the focus is left alone.
    EXPECT_FALSE(Model::headingTakesFocus(std::nullopt, accessibility));
    // Granting the permission changes the status line and the button but not the step. Moving the
    // focus here would pull the user away from the control in use.
    EXPECT_FALSE(Model::headingTakesFocus(accessibility, granted));
    EXPECT_TRUE(Model::headingTakesFocus(granted, notifications));
    // Going back counts as much as going forward: what matters is that the step differs, not its
    // direction.
    EXPECT_TRUE(Model::headingTakesFocus(notifications, accessibility));
}

} // namespace
