#pragma once

#include <cstdint>

// The modifiers held during a key event, by the key the user pressed rather than by the X11
// modifier bit it happens to be mapped to on this keyboard.
enum HotkeyModifier : uint32_t {
    ShiftModifier = 1u << 0,
    CtrlModifier = 1u << 1,
    AltModifier = 1u << 2,
    MetaModifier = 1u << 3,
    SuperModifier = 1u << 4,
    CapsLockModifier = 1u << 5,
    NumLockModifier = 1u << 6,
    // Any other modifier bit (AltGr, Hyper, ...).
    OtherModifier = 1u << 7,
};

// One key press or release as the shortcut layer sees it. A held key repeats as further presses
// without releases in between.
struct HotkeyKeyEvent {
    enum class Type { KeyDown, KeyUp, Other };

    Type type = Type::Other;
    // The hardware key: a press and its release carry the same code.
    uint32_t keycode = 0;
    // The key's unshifted symbol (X11 keysym), e.g. 0x76 for V.
    uint32_t keysym = 0;
    uint32_t modifiers = 0;
};
