#pragma once

#include "platform/sqlite/StoreError.h"

#include <QString>

#include <optional>

// What a start that cannot open the history store tells the user before it exits: on standard
// error always, and in a message box when there is a display to show one on, so that a start from
// the desktop's menu does not end in silence.
class LaunchRefusal {
public:
    static inline const QString title = QStringLiteral("Kestrova Can't Start");
    static constexpr int exitStatus = 1;

    static QString text(const StoreError &error, const QString &storeFile);
    // Tells the user and answers the status the process exits with.
    static int present(const StoreError &error, const QString &storeFile);
    // A display the user looks at, rather than a headless platform.
    static bool hasDisplay();

    // Before the application object exists: picks the X11 platform unless another was chosen
    // (through XWayland on a Wayland session) and answers why there is no X display to reach, or
    // nothing when there is one. Without a display Qt would abort; a clear message is kinder.
    static std::optional<QString> missingDisplay();
    // Tells the user on standard error and answers the exit status.
    static int presentMissingDisplay(const QString &message);
};
