/*
 * Sends key events to the display through XTest and reads or changes its keyboard mapping, over a
 * connection opened in the constructor and closed in the destructor. One helper sends and flushes
 * each event; typing a chord and remapping a key then also wait for the server to catch up, while
 * a single press or release returns without waiting.
 */
#include "FakeKeyboard.h"

#include "platform/desktop/X11KeyGrabber.h"

#include <QList>

#include <xcb/xtest.h>

#include <cstdlib>

FakeKeyboard::FakeKeyboard() {
    m_connection = xcb_connect(nullptr, nullptr);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

FakeKeyboard::~FakeKeyboard() {
    xcb_disconnect(m_connection);
}

void FakeKeyboard::type(const X11KeyGrabber &keys, std::initializer_list<uint32_t> keysyms) {
    QList<uint8_t> codes;
    for (uint32_t keysym : keysyms)
        codes.append(keys.keycodes(keysym).value(0));
    for (uint8_t code : codes)
        fake(XCB_KEY_PRESS, code);
    for (auto code = codes.crbegin(); code != codes.crend(); ++code)
        fake(XCB_KEY_RELEASE, *code);
    sync();
}

void FakeKeyboard::press(uint8_t code) {
    fake(XCB_KEY_PRESS, code);
}

void FakeKeyboard::release(uint8_t code) {
    fake(XCB_KEY_RELEASE, code);
}

uint8_t FakeKeyboard::spareKeycode() {
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    uint8_t spare = 0;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    // Scans down from the highest keycode and stops at the first key whose symbols are all 0. With
    // keycodes 8 to 255 there are 248 keys, and index 247 is keycode 255.
    for (int i = count - 1; i >= 0 && !spare; --i) {
        bool empty = true;
        for (int j = 0; j < mapping->keysyms_per_keycode; ++j)
            empty = empty && keysyms[i * mapping->keysyms_per_keycode + j] == 0;
        if (empty)
            spare = uint8_t(setup->min_keycode + i);
    }
    std::free(mapping);
    return spare;
}

void FakeKeyboard::map(uint8_t code, uint32_t keysym) {
    const xcb_keysym_t keysyms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(m_connection, 1, code, 2, keysyms);
    sync();
}

void FakeKeyboard::fake(uint8_t type, uint8_t code) {
    xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_connection);
}

void FakeKeyboard::sync() {
    // The focus itself is not used: the server handles a connection's requests in order, so this
    // reply shows the earlier ones are done.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
