#include "platform/paste/X11PastePlatform.h"

#include "platform/xcb/XcbDisplay.h"
#include "platform/xcb/XcbWindowProperties.h"

#include <QFile>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr xcb_keysym_t controlLKeysym = 0xffe3; // XK_Control_L
constexpr xcb_keysym_t vKeysym = 0x0076;        // XK_v

// Source indication 2: a tool acting for the user, which window managers honour without their
// focus-stealing checks.
constexpr uint32_t pagerSource = 2;

// A process that has ended but was not yet reaped still answers kill(); its state says it is gone.
bool isZombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": the name may hold spaces and parentheses, the last ')' ends it.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'Z';
}

uint8_t firstKeycode(xcb_key_symbols_t *symbols, xcb_keysym_t keysym) {
    XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    return codes && codes.get()[0] != XCB_NO_SYMBOL ? codes.get()[0] : 0;
}

} // namespace

X11PastePlatform::X11PastePlatform(const QByteArray &displayName) {
    const XcbDisplay display = XcbDisplay::connect(displayName);
    if (!display.connection)
        return;
    m_connection = display.connection;
    m_root = display.screen->root;
    m_activeWindowAtom = XcbDisplay::internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    m_pidAtom = XcbDisplay::internAtom(m_connection, "_NET_WM_PID");
    m_clockAtom = XcbDisplay::internAtom(m_connection, "_KESTROVA_SERVER_TIME");

    m_clockWindow = xcb_generate_id(m_connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clockWindow, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (extension && extension->present) {
        // Present is not enough: the server must also answer the extension's requests.
        const XcbPtr<xcb_test_get_version_reply_t> version(
            xcb_test_get_version_reply(m_connection, xcb_test_get_version(m_connection, 2, 2), nullptr));
        m_hasXTest = version != nullptr;
    }
    xcb_flush(m_connection);
}

X11PastePlatform::~X11PastePlatform() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t X11PastePlatform::activeWindow() {
    return XcbWindowProperties::activeWindow(m_connection, m_root, m_activeWindowAtom);
}

qint64 X11PastePlatform::localProcessId(uint32_t window) {
    return XcbWindowProperties::localProcessId(m_connection, window, m_pidAtom);
}

std::optional<RunningApplication> X11PastePlatform::frontmostApplication() {
    if (!m_connection)
        return std::nullopt;
    const uint32_t window = activeWindow();
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return RunningApplication{QString(), localProcessId(window), window};
}

bool X11PastePlatform::isTerminated(const RunningApplication &destination) {
    if (destination.processIdentifier > 0) {
        if (::kill(pid_t(destination.processIdentifier), 0) != 0 && errno == ESRCH)
            return true;
        if (isZombie(destination.processIdentifier))
            return true;
    }
    if (m_connection && destination.window != XCB_WINDOW_NONE) {
        if (!XcbWindowProperties::exists(m_connection, destination.window))
            return true;
        // Window ids are reused: a window of another process under the same id is not the destination.
        const qint64 owner = localProcessId(destination.window);
        if (destination.processIdentifier > 0 && owner > 0 && owner != destination.processIdentifier)
            return true;
    }
    return false;
}

qint64 X11PastePlatform::ownProcessIdentifier() const {
    return ::getpid();
}

uint32_t X11PastePlatform::serverTime() {
    if (!m_connection)
        return XCB_CURRENT_TIME;
    // Appending nothing to a property of our own window still changes it, and the notice of that
    // change carries the server's time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clockWindow, m_clockAtom, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    // Only the clock window's property changes are selected on this connection.
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const XcbPtr<xcb_generic_event_t> owned(event);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_clockWindow && notify->atom == m_clockAtom)
            return notify->time;
    }
    return XCB_CURRENT_TIME;
}

bool X11PastePlatform::activate(const RunningApplication &destination) {
    if (!m_connection || destination.window == XCB_WINDOW_NONE)
        return false;
    const uint32_t time = serverTime();
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = destination.window;
    message.type = m_activeWindowAtom;
    message.data.data32[0] = pagerSource;
    message.data.data32[1] = time;
    message.data.data32[2] = activeWindow();
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    return !xcb_connection_has_error(m_connection);
}

QList<uint8_t> X11PastePlatform::heldModifierKeys() {
    QList<uint8_t> held;
    if (!m_connection)
        return held;
    const XcbPtr<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    const XcbPtr<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    if (!mapping || !keymap)
        return held;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    for (int i = 0; i < count; ++i) {
        const uint8_t code = codes[i];
        if (code == 0 || held.contains(code))
            continue;
        if (keymap->keys[code / 8] & (1 << (code % 8)))
            held.append(code);
    }
    return held;
}

bool X11PastePlatform::postPasteShortcut(const RunningApplication &) {
    if (!m_connection || !m_hasXTest)
        return false;
    // The table is read afresh each time: the user may have switched keyboard layouts meanwhile.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    if (!symbols)
        return false;
    const uint8_t control = firstKeycode(symbols, controlLKeysym);
    const uint8_t v = firstKeycode(symbols, vKeysym);
    xcb_key_symbols_free(symbols);
    if (control == 0 || v == 0)
        return false;

    // A modifier the user still holds from the panel's own shortcut would turn Ctrl+V into
    // something else (Ctrl+Shift+V, Ctrl+Alt+V): it is let go first.
    QList<std::pair<uint8_t, uint8_t>> events;
    for (const uint8_t code : heldModifierKeys())
        events.append({XCB_KEY_RELEASE, code});
    events.append({XCB_KEY_PRESS, control});
    events.append({XCB_KEY_PRESS, v});
    events.append({XCB_KEY_RELEASE, v});
    events.append({XCB_KEY_RELEASE, control});

    QList<xcb_void_cookie_t> cookies;
    for (const auto &[type, code] : events)
        cookies.append(
            xcb_test_fake_input_checked(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    bool sent = true;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (const XcbPtr<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie)); error)
            sent = false;
    }
    return sent && !xcb_connection_has_error(m_connection);
}
