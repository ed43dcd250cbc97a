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

    // Whether keys can be taken from the desktop at all (false without a display to take them from).
    virtual bool canGrab() const = 0;
    // Replaces the grabs by these, each on its own: a combination another application holds, or
    // one this keyboard cannot type, is left out and the others are grabbed all the same. Asking
    // again for a combination left out tries it again.
    virtual void grab(const QList<Combination> &combinations) = 0;
    virtual void ungrabAll() = 0;
    // Of the combinations last asked for, those grabbed now.
    virtual QList<Combination> grabbed() const = 0;

Q_SIGNALS:
    // A press or release of a grabbed combination's key.
    void keyEvent(const HotkeyKeyEvent &event);
    // The keyboard changed and every combination asked for was grabbed again: which of them are
    // grabbed may differ from before.
    void grabsChanged();
};
