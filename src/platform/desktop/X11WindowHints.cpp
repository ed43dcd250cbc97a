/*
 * Reads and writes window manager properties of Qt windows, and asks the window manager to act,
 * over the X11 connection Qt itself uses. Each public method first fetches that connection and
 * gives up with false or nullopt when there is none. Atom names go through one cache shared by all
 * methods. The writing methods flush but do not wait for an answer, so their true means the
 * requests were sent, not that the window manager honoured them.
 */
#include "platform/desktop/X11WindowHints.h"

#include "platform/xcb/XcbDisplay.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// Null before the application object exists and on a platform other than X11. The connection stays
// Qt's own, so nothing here may disconnect it.
xcb_connection_t *qtConnection() {
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Atoms never change while the display runs: each name is asked for once, not at every opening of
// the panel.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const xcb_atom_t atom = XcbDisplay::internAtom(connection, name);
    // A failed lookup is not remembered, so the next call asks the server again.
    if (atom != XCB_ATOM_NONE)
        known.insert(key, atom);
    return atom;
}

QList<xcb_atom_t> readAtoms(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property) {
    QList<xcb_atom_t> atoms;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    // A window without the property still gets a reply, with format 0 and no type, so the list
    // stays empty.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    return atoms;
}

} // namespace

bool X11WindowHints::setOnAllWorkspaces(QWindow *window) {
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window)
        return false;
    // winId() creates the native window when there is none yet, so the properties can be set
    // before the window is shown.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    // All three atoms are checked before the first write, so a failure here leaves the window's
    // properties untouched.
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return false;
    // Qt merges its own states into what the property holds when it maps the window.
    QList<xcb_atom_t> atoms = readAtoms(connection, id, state);
    // The whole list is written back below, so the states already present must be kept; a second
    // call adds no duplicate.
    if (!atoms.contains(sticky))
        atoms.append(sticky);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // xcb only queues requests; without the flush they could sit in the buffer until something
    // else sends them.
    xcb_flush(connection);
    return true;
}

bool X11WindowHints::requestActivation(QWindow *window) {
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The message names the window but goes to the root window, where the window manager receives
    // it through its substructure selection.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    return true;
}

std::optional<uint32_t> X11WindowHints::desktop(QWindow *window) {
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window)
        return std::nullopt;
    const xcb_atom_t property = internAtom(connection, "_NET_WM_DESKTOP");
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // The length is in bytes: fewer than 4 means there is no complete 32-bit value to read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    // The number is copied out before the reply is freed on return. The 0xFFFFFFFF that
    // setOnAllWorkspaces writes would come back as an ordinary value.
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

bool X11WindowHints::hasState(QWindow *window, const char *stateAtomName) {
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window)
        return false;
    const xcb_atom_t atom = internAtom(connection, stateAtomName);
    return atom != XCB_ATOM_NONE &&
           readAtoms(connection, xcb_window_t(window->winId()), internAtom(connection, "_NET_WM_STATE"))
               .contains(atom);
}

bool X11WindowHints::compositingManagerRunning() {
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return false;
    // The screen number of Qt's connection is the default screen of its display.
    const QByteArray display = qgetenv("DISPLAY");
    // Only a dot after the last colon starts a screen number: ":0.1" gives "1", while ":0" and
    // "my.host:0" give "0".
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    const QByteArray screen = dot > colon ? display.mid(dot + 1) : QByteArray("0");
    const QByteArray name = "_NET_WM_CM_S" + screen;
    const xcb_atom_t selection = internAtom(connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    // The selection serves as a sign of life: a compositing manager owns the one for its screen
    // while it runs.
    return owner && owner->owner != XCB_WINDOW_NONE;
}
