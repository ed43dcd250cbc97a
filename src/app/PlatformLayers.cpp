#include "app/PlatformLayers.h"

#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/system/BuildConfig.h"
#include "platform/workspace/X11Workspace.h"

#include <QDBusConnection>
#include <QGuiApplication>

ApplicationIdentity PlatformLayers::buildIdentity() {
    return ApplicationIdentity{QString::fromUtf8(BuildConfig::appId), QString::fromUtf8(BuildConfig::appName),
                               QString::fromUtf8(BuildConfig::version)};
}

std::unique_ptr<Pasteboard> PlatformLayers::makePasteboard(const QString &platformName) {
    // On X11 the clipboard is read on a thread of its own, so that no application that stops
    // answering can stall the event loop; elsewhere (offscreen) Qt's clipboard is the whole story.
    if (platformName == QLatin1String("xcb")) {
        auto pasteboard = std::make_unique<XcbPasteboard>();
        if (pasteboard->isReading())
            return pasteboard;
    }
    return std::make_unique<QtPasteboard>();
}

PlatformLayers::PlatformLayers(const ApplicationIdentity &identity) {
    ApplicationIdentity::install(identity);
    m_applications = std::make_unique<DesktopEntryIndex>(DesktopEntryIndex::standardApplicationFolders());
    m_workspace = std::make_unique<X11Workspace>(*m_applications);
    m_notifications =
        std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), nullptr, identity);
    m_pasteboard = makePasteboard(QGuiApplication::platformName());
}

PlatformLayers::~PlatformLayers() = default;
