#pragma once

#include "platform/desktop/AccessibilityTrust.h"

#include <QByteArray>

#include <optional>

// On X11 every client may send key events to the others through the XTEST extension and grab keys
// from the root window, so the session is trusted exactly when its X server offers XTEST. Without
// an X display to reach (a Wayland session without XWayland) it is not.
class X11AccessibilityTrust : public AccessibilityTrust {
public:
    // displayName: empty for $DISPLAY.
    explicit X11AccessibilityTrust(const QByteArray &displayName = QByteArray());

    // The display is asked at every question, through a connection of its own (about a millisecond):
    // a session that comes back with another server, or a display reached only now, is seen.
    bool isTrusted() override;

    // Connects to the display and asks whether it offers XTEST; nullopt when there is no display.
    static std::optional<bool> displayOffersXTest(const QByteArray &displayName);

private:
    QByteArray m_displayName;
};
