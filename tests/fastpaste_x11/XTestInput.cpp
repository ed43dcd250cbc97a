/*
 * Turns key symbols and points into faked input events on a connection of its own. chord() and
 * type() look up key codes and movePointer() passes a position; all of them end in fake(), which
 * returns only after a round trip to the server, so events take effect in the order of the calls.
 */
#include "XTestInput.h"

#include <QList>
#include <QTest>

#include <xcb/xtest.h>

#include <cstdlib>

XTestInput::XTestInput()
    : m_connection(xcb_connect(nullptr, nullptr))
    , m_symbols(xcb_key_symbols_alloc(m_connection)) {}

XTestInput::~XTestInput() {
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

void XTestInput::chord(std::initializer_list<xcb_keysym_t> keysyms) {
    QList<xcb_keycode_t> codes;
    for (xcb_keysym_t keysym : keysyms)
        codes.append(code(keysym));
    for (xcb_keycode_t c : codes)
        fake(XCB_KEY_PRESS, c);
    // For Ctrl, Shift, V the releases go V, Shift, Ctrl, so the modifiers stay down as long as the
    // key they modify.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
}

void XTestInput::type(const QByteArray &text) {
    for (char c : text) {
        // For these characters the key symbol equals the character code: 'a' is 0x61 in both.
        chord({xcb_keysym_t(c)});
        QTest::qWait(30);
    }
}

void XTestInput::movePointer(const QPoint &to) {
    fake(XCB_MOTION_NOTIFY, 0, to);
}

xcb_keycode_t XTestInput::code(xcb_keysym_t keysym) {
    xcb_keycode_t result = 0;
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym)) {
        result = codes[0];
        std::free(codes);
    }
    return result;
}

void XTestInput::fake(uint8_t type, uint8_t detail, const QPoint &at) {
    // The motion's position is absolute: on the root window of the first screen.
    const xcb_window_t root = type == XCB_MOTION_NOTIFY
                                  ? xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root
                                  : XCB_NONE;
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()),
                        0);
    // The server handles a connection's requests in order, so this reply, itself unused, shows
    // that the event before it was processed.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
