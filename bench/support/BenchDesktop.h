#pragma once

#include "capture/ClipboardCaptureService.h"
#include "capture/ToastWindowManager.h"
#include "model/StorageBudgetManager.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/Workspace.h"

#include <QString>
#include <QTemporaryDir>

// A desktop that stays out of the figures: one application always in front, notifications
// accepted at once and never shown.
class StillWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override {
        return RunningApplication{QStringLiteral("Bench")};
    }
};

class SilentNotificationCenter : public NotificationCenter {
public:
    void add(const NotificationRequest &, AddCompletion completion) override {
        if (completion)
            completion(std::nullopt);
    }
    void removeNotifications(const QStringList &) override {}
};

// What capture needs besides the clipboard and the store, in a private folder.
struct BenchCaptureEnvironment {
    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/settings.json")};
    StillWorkspace workspace;
    SilentNotificationCenter center;
    ToastWindowManager toast{center, MonotonicClock::system()};
    StorageBudgetManager budget{defaults, MonotonicClock::system()};

    ClipboardCaptureService::Dependencies dependencies(Pasteboard &pasteboard) {
        return {&pasteboard, &workspace, &defaults, &toast, &center, &budget};
    }
};
