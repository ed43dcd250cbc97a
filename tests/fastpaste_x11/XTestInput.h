#pragma once

#include <QByteArray>
#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <initializer_list>

// Types on the display's keyboard and moves its pointer, through a connection of its own, as a
// user at the keyboard and the mouse does.
class XTestInput {
public:
    static constexpr xcb_keysym_t controlL = 0xffe3;
    static constexpr xcb_keysym_t shiftL = 0xffe1;
    static constexpr xcb_keysym_t altL = 0xffe9;
    static constexpr xcb_keysym_t superL = 0xffeb;
    static constexpr xcb_keysym_t returnKey = 0xff0d;
    static constexpr xcb_keysym_t up = 0xff52;
    static constexpr xcb_keysym_t down = 0xff54;

    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    // Presses the keys in order and lets them go in reverse order.
    void chord(std::initializer_list<xcb_keysym_t> keysyms);
    // Lower-case letters and digits, one key each.
    void type(const QByteArray &text);
    // Moves the pointer to a point of the screen.
    void movePointer(const QPoint &to);

private:
    xcb_keycode_t code(xcb_keysym_t keysym);
    // Sends one faked event and waits until the server has handled it.
    void fake(uint8_t type, uint8_t detail, const QPoint &at = QPoint());

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
};
