#pragma once

#include "shell/CaptureNotificationDelivery.h"
#include "shell/PermissionSetupProgress.h"

#include <QString>

#include <optional>

// Everything the permission setup page shows and does, decided from plain values: texts, which
// buttons show and whether the primary one works, what it does, and what to announce.
class PermissionSetupPageModel {
public:
    // The values the page is drawn from.
    struct Input {
        PermissionSetupProgress::Step step = PermissionSetupProgress::Step::accessibility;
        bool accessibilityGranted = false;
        CaptureNotificationDelivery notificationDelivery = CaptureNotificationDelivery::checking;
        bool isRequesting = false;
        std::optional<QString> errorMessage;
        // Whether the desktop has a settings page that can change the permission. Where it has
        // none, the button that would open it is not offered.
        bool accessibilitySettingsAvailable = false;
        bool notificationSettingsAvailable = false;
    };

    enum class StatusIcon { info, done };

    enum class PrimaryAction {
        openAccessibilitySettings,
        advance,
        requestNotifications,
        openNotificationSettings,
        complete,
    };

    struct Page {
        QString title;
        QString subtitle;
        QString stepName;
        QString stepCounter;
        bool secondSegmentFilled = false; // the progress bar's second half
        StatusIcon statusIcon = StatusIcon::info;
        QString statusLine;
        QString instruction; // empty when the state has none
        QString footnote;
        std::optional<QString> errorMessage;
        bool showsPrimary = true;
        QString primaryTitle;
        bool primaryEnabled = true;
        bool showsSpinner = false;
        bool showsBack = false;
        bool showsSkip = false;
        // The step's permission is there.
        bool isStepDone = false;
        // Told to assistive technology when the step becomes done.
        QString doneAnnouncement;

        bool operator==(const Page &) const = default;
    };

    static inline const QString footer =
        QStringLiteral("You can change these permissions later in your desktop's settings.");
    static inline const QString accessibleName = QStringLiteral("Set up Kestrova");

    static Page page(const Input &input);
    // What the primary button does in this state (also when it is disabled or not offered).
    static PrimaryAction primaryAction(const Input &input);
    static bool isStepDone(const Input &input);

    // The announcement due when the page goes from one state to the next: only when the step's
    // permission turned from missing to there, never at the first display.
    static std::optional<QString> announcement(const std::optional<Page> &previous, const Page &current);
    // Whether the title takes the accessibility focus: when the step changed, not at first display.
    static bool headingTakesFocus(const std::optional<Input> &previous, const Input &current);
};
