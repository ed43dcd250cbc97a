#include "platform/desktop/X11KeyGrabber.h"

#include "platform/xcb/XcbDisplay.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit xkbExplicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <utility>

namespace {

constexpr uint32_t keysymNumLock = 0xff7f;
constexpr uint32_t keysymMetaL = 0xffe7;
constexpr uint32_t keysymMetaR = 0xffe8;
constexpr uint32_t keysymAltL = 0xffe9;
constexpr uint32_t keysymAltR = 0xffea;
constexpr uint32_t keysymSuperL = 0xffeb;
constexpr uint32_t keysymSuperR = 0xffec;

// What a Mod1..Mod5 bit means, by the keys mapped to it. Alt wins over Meta when a keyboard puts
// both on one bit, as most do: the shortcuts name Alt.
uint32_t meaningOf(const QList<uint32_t> &keysyms) {
    const auto has = [&](uint32_t a, uint32_t b) { return keysyms.contains(a) || keysyms.contains(b); };
    if (has(keysymAltL, keysymAltR))
        return AltModifier;
    if (has(keysymMetaL, keysymMetaR))
        return MetaModifier;
    if (keysyms.contains(keysymNumLock))
        return NumLockModifier;
    if (has(keysymSuperL, keysymSuperR))
        return SuperModifier;
    return OtherModifier;
}

} // namespace

X11KeyGrabber::X11KeyGrabber(const QByteArray &displayName, QObject *parent)
    : KeyGrabber(parent) {
    const XcbDisplay display = XcbDisplay::connect(displayName);
    if (!display.connection)
        return;
    xcb_connection_t *connection = display.connection;
    m_connection = connection;
    m_root = display.screen->root;

    // Without this a held key arrives as release and press pairs, each pair a new shortcut.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (xkb && xkb->present) {
        xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr);
        m_xkb = use && use->supported;
        std::free(use);
    }
    if (m_xkb) {
        m_xkbFirstEvent = xkb->first_event;
        std::free(xcb_xkb_per_client_flags_reply(
            connection,
            xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
        // A client that speaks XKB hears of keyboard changes only when it asks to.
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        const xcb_xkb_select_events_details_t details = {};
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, &details);
    }
    readKeyboardMapping();

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11KeyGrabber::processEvents);
    QTimer::singleShot(0, this, &X11KeyGrabber::processEvents);
}

X11KeyGrabber::~X11KeyGrabber() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11KeyGrabber::readKeyboardMapping() {
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    m_keysyms.clear();
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (mapping && mapping->keysyms_per_keycode > 0) {
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perKey = mapping->keysyms_per_keycode;
        const int available = xcb_get_keyboard_mapping_keysyms_length(mapping) / perKey;
        for (int i = 0; i < available; ++i)
            m_keysyms.append(keysyms[i * perKey]);
    }
    std::free(mapping);

    m_modifierOfBit[0] = ShiftModifier;
    m_modifierOfBit[1] = CapsLockModifier;
    m_modifierOfBit[2] = CtrlModifier;
    for (int bit = 3; bit < 8; ++bit)
        m_modifierOfBit[bit] = OtherModifier;
    xcb_get_modifier_mapping_reply_t *modifiers =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (modifiers) {
        const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(modifiers);
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int bit = 3; bit < 8; ++bit) {
            QList<uint32_t> keysyms;
            for (int i = 0; i < perModifier; ++i) {
                const int index = keys[bit * perModifier + i] - m_minKeycode;
                if (index >= 0 && index < m_keysyms.size())
                    keysyms.append(m_keysyms[index]);
            }
            m_modifierOfBit[bit] = meaningOf(keysyms);
        }
    }
    std::free(modifiers);
}

uint16_t X11KeyGrabber::x11Modifiers(uint32_t modifiers) const {
    uint16_t state = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (modifiers & m_modifierOfBit[bit] & ~uint32_t(OtherModifier))
            state |= uint16_t(1u << bit);
    }
    return state;
}

uint32_t X11KeyGrabber::hotkeyModifiers(uint16_t x11State) const {
    uint32_t modifiers = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (x11State & (1u << bit))
            modifiers |= m_modifierOfBit[bit];
    }
    return modifiers;
}

QList<uint8_t> X11KeyGrabber::keycodes(uint32_t keysym) const {
    QList<uint8_t> codes;
    for (int i = 0; i < m_keysyms.size(); ++i) {
        if (keysym != 0 && m_keysyms[i] == keysym)
            codes.append(uint8_t(m_minKeycode + i));
    }
    return codes;
}

void X11KeyGrabber::grab(const QList<Combination> &combinations) {
    m_combinations = combinations;
    grabAll();
    // Events read along with the replies wait in the connection, not on the socket.
    QTimer::singleShot(0, this, &X11KeyGrabber::processEvents);
}

void X11KeyGrabber::ungrabAll() {
    m_combinations.clear();
    m_held.clear();
    release(std::exchange(m_grabs, {}));
    QTimer::singleShot(0, this, &X11KeyGrabber::processEvents);
}

void X11KeyGrabber::grabAll() {
    if (!m_connection) {
        m_held.clear();
        return;
    }
    // Grabs this client already holds are simply granted again, so keys that stay where they were
    // are never let go of meanwhile: a press during a keyboard change still reaches us.
    const uint16_t numLock = x11Modifiers(NumLockModifier);
    struct Request {
        int combination;
        Grab grab;
        xcb_void_cookie_t cookie;
    };
    QList<Request> requests;
    QList<bool> typeable(m_combinations.size(), false);
    for (int index = 0; index < m_combinations.size(); ++index) {
        const Combination &combination = m_combinations[index];
        const uint16_t modifiers = x11Modifiers(combination.modifiers);
        const QList<uint8_t> codes = keycodes(combination.keysym);
        // A modifier or key this keyboard lacks cannot be typed, so it cannot be grabbed either.
        if (codes.isEmpty() || hotkeyModifiers(modifiers) != combination.modifiers)
            continue;
        typeable[index] = true;
        for (uint8_t keycode : codes) {
            QList<uint16_t> variants{modifiers};
            if (numLock)
                variants.append(modifiers | numLock);
            for (uint16_t variant : variants) {
                const Grab grab{keycode, variant};
                requests.append({index, grab,
                                 xcb_grab_key_checked(m_connection, 0, m_root, variant, keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
            }
        }
    }
    // A combination is grabbed only when every key and NumLock variant of it is: half a grab would
    // let the shortcut through on some keys and not on others.
    QList<bool> complete = typeable;
    QList<Grab> granted;
    QList<int> grantedFor;
    for (const Request &request : requests) {
        xcb_generic_error_t *error = xcb_request_check(m_connection, request.cookie);
        // Usually BadAccess: another client holds this combination. Any refusal counts the same.
        if (error)
            complete[request.combination] = false;
        else if (!granted.contains(request.grab)) {
            granted.append(request.grab);
            grantedFor.append(request.combination);
        }
        std::free(error);
    }
    QList<Grab> kept;
    QList<Grab> stale;
    for (int i = 0; i < granted.size(); ++i)
        (complete[grantedFor[i]] ? kept : stale).append(granted[i]);
    for (const Grab &grab : std::as_const(m_grabs)) {
        if (!kept.contains(grab) && !stale.contains(grab))
            stale.append(grab);
    }
    release(stale);
    m_grabs = kept;
    m_held.clear();
    for (int index = 0; index < m_combinations.size(); ++index) {
        if (complete[index] && !m_held.contains(m_combinations[index]))
            m_held.append(m_combinations[index]);
    }
    xcb_flush(m_connection);
}

void X11KeyGrabber::release(const QList<Grab> &grabs) {
    if (!m_connection || grabs.isEmpty())
        return;
    for (const Grab &grab : grabs)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    // A round trip: once this returns, the keys reach other applications again.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11KeyGrabber::processEvents() {
    if (!m_connection)
        return;
    bool keyboardChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            const int index = key->detail - m_minKeycode;
            HotkeyKeyEvent hotkey;
            hotkey.type = type == XCB_KEY_PRESS ? HotkeyKeyEvent::Type::KeyDown : HotkeyKeyEvent::Type::KeyUp;
            hotkey.keycode = key->detail;
            hotkey.keysym = index >= 0 && index < m_keysyms.size() ? m_keysyms[index] : 0;
            hotkey.modifiers = hotkeyModifiers(key->state);
            Q_EMIT keyEvent(hotkey);
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
            keyboardChanged = keyboardChanged || mapping->request != XCB_MAPPING_POINTER;
        } else if (m_xkb && type == m_xkbFirstEvent) {
            keyboardChanged = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The display is gone: its socket would stay readable for ever.
        m_notifier->setEnabled(false);
        return;
    }
    if (keyboardChanged) {
        // The same symbols may now sit on other keys and modifier bits.
        readKeyboardMapping();
        if (!m_combinations.isEmpty()) {
            grabAll();
            Q_EMIT grabsChanged();
        }
        // Keys pressed meanwhile were read along with the replies: they wait in the connection,
        // and the socket will not say so.
        QTimer::singleShot(0, this, &X11KeyGrabber::processEvents);
    }
}
