#include "app/PlatformLayers.h"

#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/desktop/X11AccessibilityTrust.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/desktop/XdgDesktopSettingsOpener.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "platform/paste/X11PastePlatform.h"
#include "platform/system/BuildConfig.h"
#include "platform/workspace/X11Workspace.h"

#include <QCoreApplication>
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
    // Each opens a connection of its own to the display, and without one does nothing and says so.
    m_keyGrabber = std::make_unique<X11KeyGrabber>();
    m_accessibilityTrust = std::make_unique<X11AccessibilityTrust>();
    m_desktopSettings = std::make_unique<XdgDesktopSettingsOpener>();
    m_pastePlatform = std::make_unique<X11PastePlatform>();
    m_loginItem = std::make_unique<AutostartEntry>(
        AutostartEntry::forCurrentApplication(QCoreApplication::applicationFilePath()));
}

PlatformLayers::~PlatformLayers() = default;

PlatformLayers::TextRecognizerFactory PlatformLayers::textRecognizers() const {
    return [] { return std::make_unique<TesseractTextRecognizer>(); };
}
