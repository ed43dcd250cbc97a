#pragma once

#include "platform/desktop/HotkeyKeyEvent.h"

#include <QList>
#include <QObject>

#include <cstdint>

// Takes chosen key combinations away from every other application of the desktop: while grabbed,
// their presses, repeats and releases come here only.
class KeyGrabber : public QObject {
    Q_OBJECT

public:
    struct Combination {
        uint32_t keysym = 0;    // unshifted X11 keysym
        uint32_t modifiers = 0; // HotkeyModifier bits, held exactly (NumLock is always allowed too)
        bool operator==(const Combination &) const = default;
    };

    explicit KeyGrabber(QObject *parent = nullptr);
    ~KeyGrabber() override;

    // Replaces the grabs by these. All or nothing: when any combination is held by another
    // application (or the desktop cannot be reached), nothing stays grabbed and the answer is false.
    virtual bool grab(const QList<Combination> &combinations) = 0;
    virtual void ungrabAll() = 0;

Q_SIGNALS:
    // A press or release of a grabbed combination's key.
    void keyEvent(const HotkeyKeyEvent &event);
    // The keyboard changed and the combinations could not all be grabbed again: nothing is
    // grabbed any more.
    void grabLost();
};
