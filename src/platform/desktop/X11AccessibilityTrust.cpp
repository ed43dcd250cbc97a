/*
 * Finds out whether an X server offers XTEST by opening a connection, asking and closing it again.
 * The answer has three outcomes, and isTrusted folds them into two: no display counts as not
 * trusted, like a server without the extension.
 */
#include "platform/desktop/X11AccessibilityTrust.h"

#include "platform/xcb/XcbDisplay.h"

#include <xcb/xtest.h>

X11AccessibilityTrust::X11AccessibilityTrust(const QByteArray &displayName)
    : m_displayName(displayName) {}

bool X11AccessibilityTrust::isTrusted() {
    return displayOffersXTest(m_displayName).value_or(false);
}

std::optional<bool> X11AccessibilityTrust::displayOffersXTest(const QByteArray &displayName) {
    const XcbDisplay display = XcbDisplay::connect(displayName);
    if (!display.connection)
        return std::nullopt;
    bool offered = false;
    // This data belongs to the connection: it is not freed here and must not be read after the
    // disconnect.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(display.connection, &xcb_test_id);
    if (extension && extension->present) {
        // Present is not enough: the server must also answer the extension's requests.
        const XcbPtr<xcb_test_get_version_reply_t> version(xcb_test_get_version_reply(
            display.connection, xcb_test_get_version(display.connection, 2, 2), nullptr));
        offered = version != nullptr;
    }
    xcb_disconnect(display.connection);
    return offered;
}
