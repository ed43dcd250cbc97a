#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>

class X11KeyGrabber;

// Types keys into the display as if on its keyboard, through XTest from a connection of its own.
class FakeKeyboard {
public:
    FakeKeyboard();
    ~FakeKeyboard();
    FakeKeyboard(const FakeKeyboard &) = delete;
    FakeKeyboard &operator=(const FakeKeyboard &) = delete;

    // Presses the keys in order, then lets them go in reverse order; the keycodes are the ones
    // `keys` finds for the symbols.
    void type(const X11KeyGrabber &keys, std::initializer_list<uint32_t> keysyms);

    void press(uint8_t code);
    void release(uint8_t code);

    // A key with no symbol on it; 0 when every key has one.
    uint8_t spareKeycode();
    // Puts a symbol on a key, as a keyboard layout change would.
    void map(uint8_t code, uint32_t keysym);

private:
    void fake(uint8_t type, uint8_t code);
    // Waits until the display has handled everything sent so far.
    void sync();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};
