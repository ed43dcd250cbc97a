#pragma once

#include "platform/desktop/KeyGrabber.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// Key grabs on the root window of an X11 display, through a connection of its own. Each
// combination is grabbed with and without NumLock (never with CapsLock), on every key that
// produces its symbol, and stands or falls on its own. Held keys repeat as presses only
// (detectable auto-repeat), and the grabs follow the keyboard when its mapping changes: every
// combination asked for, also one left out before, is grabbed again then. Without a display
// nothing is ever grabbed.
class X11KeyGrabber : public KeyGrabber {
    Q_OBJECT

public:
    // displayName: empty for $DISPLAY.
    explicit X11KeyGrabber(const QByteArray &displayName = QByteArray(), QObject *parent = nullptr);
    ~X11KeyGrabber() override;

    bool isConnected() const { return m_connection != nullptr; }
    bool canGrab() const override { return isConnected(); }
    void grab(const QList<Combination> &combinations) override;
    void ungrabAll() override;
    QList<Combination> grabbed() const override { return m_held; }

    // The X11 modifier bits of HotkeyModifier bits on this keyboard; 0 for a modifier it lacks.
    uint16_t x11Modifiers(uint32_t modifiers) const;
    uint32_t hotkeyModifiers(uint16_t x11State) const;
    // The keys whose unshifted symbol is keysym.
    QList<uint8_t> keycodes(uint32_t keysym) const;

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
        bool operator==(const Grab &) const = default;
    };

    void processEvents();
    void readKeyboardMapping();
    void grabAll();
    void release(const QList<Grab> &grabs);

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint8_t m_xkbFirstEvent = 0;
    bool m_xkb = false;
    uint8_t m_minKeycode = 0;
    // The unshifted symbol of every key from m_minKeycode on.
    QList<uint32_t> m_keysyms;
    // HotkeyModifier bit of each of the eight X11 modifier bits.
    uint32_t m_modifierOfBit[8] = {};
    QList<Combination> m_combinations;
    QList<Combination> m_held;
    QList<Grab> m_grabs;
};
