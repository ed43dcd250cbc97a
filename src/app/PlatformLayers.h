#pragma once

#include "platform/system/ApplicationIdentity.h"

#include <QString>

#include <functional>
#include <memory>

class AccessibilityTrust;
class DesktopEntryIndex;
class DesktopSettingsOpener;
class KeyGrabber;
class LoginItemService;
class NotificationCenter;
class PastePlatform;
class Pasteboard;
class TextRecognizer;
class Workspace;

// The platform layers of the running application: which implementation of each this session
// gets. Made once by main after the QApplication exists and before any service, held by main for
// the whole run and handed to AppServices; a service keeps the layers it was made with.
class PlatformLayers {
public:
    // Makes one text recognizer; each recognition thread keeps its own.
    using TextRecognizerFactory = std::function<std::unique_ptr<TextRecognizer>()>;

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
    // Takes the global shortcuts' keys from the desktop.
    KeyGrabber &keyGrabber() const { return *m_keyGrabber; }
    // Whether the session lets keys be typed into other applications.
    AccessibilityTrust &accessibilityTrust() const { return *m_accessibilityTrust; }
    // The desktop's settings pages the setup screen, the settings screen and the Fast Paste banner
    // lead to.
    DesktopSettingsOpener &desktopSettings() const { return *m_desktopSettings; }
    // The application in front, and the paste into it.
    PastePlatform &pastePlatform() const { return *m_pastePlatform; }
    // Whether the application starts at login: the autostart entry of this executable.
    LoginItemService &loginItem() const { return *m_loginItem; }
    // Tesseract, whose module is loaded only when a recognizer first reads an image.
    TextRecognizerFactory textRecognizers() const;

private:
    // In the order they are made, and go in the reverse: the workspace uses the applications.
    std::unique_ptr<DesktopEntryIndex> m_applications;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<NotificationCenter> m_notifications;
    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<KeyGrabber> m_keyGrabber;
    std::unique_ptr<AccessibilityTrust> m_accessibilityTrust;
    std::unique_ptr<DesktopSettingsOpener> m_desktopSettings;
    std::unique_ptr<PastePlatform> m_pastePlatform;
    std::unique_ptr<LoginItemService> m_loginItem;
};
