#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>

// Reading other clients' window properties, as the X11 layers (workspace, paste) do on their own
// connections. Every call is one round trip; a window that has gone reads as empty.
struct XcbWindowProperties {
    // The property's value (up to 4 KB), empty when it is absent or cannot be read.
    static QByteArray read(xcb_connection_t *connection, uint32_t window, xcb_atom_t property,
                           xcb_atom_t type);
    // A property holding one 32-bit value (a window, a cardinal); `fallback` when it holds none.
    static uint32_t readValue(xcb_connection_t *connection, uint32_t window, xcb_atom_t property,
                              xcb_atom_t type, uint32_t fallback = 0);
    // The window the window manager calls active (the root's `_NET_ACTIVE_WINDOW`); none when none.
    static uint32_t activeWindow(xcb_connection_t *connection, uint32_t root, xcb_atom_t activeWindowAtom);
    // The process id of the window's client when it runs on this machine (WM_CLIENT_MACHINE names
    // it, or says nothing), else 0: an id from another machine means nothing here.
    static quint32 localProcessId(xcb_connection_t *connection, uint32_t window, xcb_atom_t pidAtom);
    static QString localHostName();
    // Whether the window exists now (one round trip): ids of windows that are gone are reused.
    static bool exists(xcb_connection_t *connection, uint32_t window);
};
