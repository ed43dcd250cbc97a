/*
 * Opens connections to an X display and makes the start-up queries on them: interning an atom and
 * starting XFIXES. connect() reports failure as a pair of null pointers, and after a success
 * nothing here closes the connection, so that falls to whoever receives it. The two queries each
 * block for a reply.
 */
#include "platform/xcb/XcbDisplay.h"

#include <xcb/xfixes.h>

#include <cstring>

XcbDisplay XcbDisplay::connect(const QByteArray &displayName) {
    int screenNumber = 0;
    xcb_connection_t *connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect() returns an object even when connecting failed, and that object still has to be
    // disconnected to free it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return {};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, screens.data};
}

xcb_atom_t XcbDisplay::internAtom(xcb_connection_t *connection, const char *name) {
    if (!connection)
        return XCB_ATOM_NONE;
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<uint8_t> XcbDisplay::startXfixes(xcb_connection_t *connection) {
    // This reply belongs to xcb's own cache, so it is not wrapped in XcbPtr and must not be freed.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return std::nullopt;
    // The extension answers nothing before the client has told it which version it speaks.
    XcbPtr<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
    if (!version)
        return std::nullopt;
    return xfixes->first_event;
}
