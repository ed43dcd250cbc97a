#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// A connection of our own to an X display and its default screen, as the X11 layers (workspace,
// clipboard reader, key grabber) each open one.
struct XcbDisplay {
    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;

    // Connects to the named display (DISPLAY when the name is empty); both members stay null when
    // there is no display to reach.
    static XcbDisplay connect(const QByteArray &displayName = QByteArray());

    // The atom of a name on that connection (one round trip); XCB_ATOM_NONE when it cannot be had.
    static xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

    // Readies the XFIXES extension (selection-owner notices) on that connection and answers the
    // number of its first event; none when the display does not offer it.
    static std::optional<uint8_t> startXfixes(xcb_connection_t *connection);
};

// Replies and events xcb hands over are the caller's to free.
struct XcbFree {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, XcbFree>;
