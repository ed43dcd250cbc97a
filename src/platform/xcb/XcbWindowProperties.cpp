/*
 * Reads window properties with blocking requests and turns failures into plain values: empty
 * bytes, a fallback number or false. The numeric readers go through readValue(), which relies on
 * read() for the checks on connection, window and atom. Nothing is cached, so each answer holds
 * only for the moment of its request.
 */
#include "platform/xcb/XcbWindowProperties.h"

#include "platform/xcb/XcbDisplay.h"

#include <cstring>
#include <unistd.h>

QByteArray XcbWindowProperties::read(xcb_connection_t *connection, uint32_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
    if (!connection || window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return QByteArray();
    // The length counts 32-bit units, so 1024 means 4096 bytes; a longer value is cut there.
    const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    // If the property has another type than the one asked for, the server sends that type with no
    // data, so the result is empty as well.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

uint32_t XcbWindowProperties::readValue(xcb_connection_t *connection, uint32_t window, xcb_atom_t property,
                                        xcb_atom_t type, uint32_t fallback) {
    const QByteArray value = read(connection, window, property, type);
    // A value shorter than four bytes cannot fill the number; of a longer one only the first four
    // bytes are used.
    if (value.size() < int(sizeof(uint32_t)))
        return fallback;
    uint32_t number = 0;
    std::memcpy(&number, value.constData(), sizeof(number));
    return number;
}

uint32_t XcbWindowProperties::activeWindow(xcb_connection_t *connection, uint32_t root,
                                           xcb_atom_t activeWindowAtom) {
    return readValue(connection, root, activeWindowAtom, XCB_ATOM_WINDOW, XCB_WINDOW_NONE);
}

quint32 XcbWindowProperties::localProcessId(xcb_connection_t *connection, uint32_t window,
                                            xcb_atom_t pidAtom) {
    const QByteArray machine = read(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_ANY);
    // Some clients store a closing NUL with the name, which would make an equal host name compare
    // as different. If the local name cannot be read, a window that names a machine gets 0.
    if (!machine.isEmpty() && QString::fromLocal8Bit(machine).remove(QChar(0)) != localHostName())
        return 0;
    return readValue(connection, window, pidAtom, XCB_ATOM_CARDINAL);
}

QString XcbWindowProperties::localHostName() {
    // The zeroed array and the size passed as 255 keep a final NUL even when the name is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

bool XcbWindowProperties::exists(xcb_connection_t *connection, uint32_t window) {
    if (!connection || window == XCB_WINDOW_NONE)
        return false;
    // A window that is gone makes the request fail, which shows as a null reply.
    const XcbPtr<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply != nullptr;
}
