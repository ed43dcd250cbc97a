#pragma once

#include "platform/desktop/KeyGrabber.h"

#include <QList>

// Grabs in memory, each combination on its own; leaves out the combinations a test marks as held by
// someone else, and grabs nothing at all where a test says keys cannot be taken.
class FakeKeyGrabber : public KeyGrabber {
    Q_OBJECT

public:
    using KeyGrabber::KeyGrabber;

    bool canGrab() const override { return available; }
    void grab(const QList<Combination> &combinations) override {
        ++grabCalls;
        wanted = combinations;
        regrab();
    }
    void ungrabAll() override {
        wanted.clear();
        held.clear();
    }
    QList<Combination> grabbed() const override { return held; }

    // Delivers a key event as the desktop would.
    void deliver(const HotkeyKeyEvent &event) { Q_EMIT keyEvent(event); }
    // The keyboard changed: everything asked for is grabbed again.
    void changeKeyboard() {
        regrab();
        Q_EMIT grabsChanged();
    }

    bool available = true;
    QList<Combination> heldElsewhere;
    QList<Combination> wanted;
    QList<Combination> held;
    int grabCalls = 0;

private:
    void regrab() {
        held.clear();
        if (!available)
            return;
        for (const Combination &combination : std::as_const(wanted)) {
            if (!heldElsewhere.contains(combination))
                held.append(combination);
        }
    }
};
