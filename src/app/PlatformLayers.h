#pragma once

#include "platform/system/ApplicationIdentity.h"

#include <QString>

#include <memory>

class DesktopEntryIndex;
class NotificationCenter;
class Pasteboard;
class Workspace;

// The platform layers of the running application: which implementation of each this session
// gets. Made once by main after the QApplication exists and before any service, held by main for
// the whole run and handed to AppServices; a service keeps the layers it was made with.
class PlatformLayers {
public:
    // The identity this build gives itself.
    static ApplicationIdentity buildIdentity();
    // The clipboard layer for a Qt platform plugin ("xcb", "offscreen", ...).
    static std::unique_ptr<Pasteboard> makePasteboard(const QString &platformName);

    // Installs the identity (logging categories are named from it when first used), then makes
    // every layer.
    explicit PlatformLayers(const ApplicationIdentity &identity);
    ~PlatformLayers();
    PlatformLayers(const PlatformLayers &) = delete;
    PlatformLayers &operator=(const PlatformLayers &) = delete;

    // The desktop's applications, by which the workspace names windows' applications.
    DesktopEntryIndex &applications() const { return *m_applications; }
    Workspace &workspace() const { return *m_workspace; }
    NotificationCenter &notifications() const { return *m_notifications; }
    Pasteboard &pasteboard() const { return *m_pasteboard; }

private:
    // In the order they are made, and go in the reverse: the workspace uses the applications.
    std::unique_ptr<DesktopEntryIndex> m_applications;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<NotificationCenter> m_notifications;
    std::unique_ptr<Pasteboard> m_pasteboard;
};
