#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

#include <QString>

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
