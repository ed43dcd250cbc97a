#pragma once

#include "platform/desktop/KeyGrabber.h"

#include <QList>

// Grabs in memory; refuses the combinations a test marks as held by someone else.
class FakeKeyGrabber : public KeyGrabber {
    Q_OBJECT

public:
    using KeyGrabber::KeyGrabber;

    bool grab(const QList<Combination> &combinations) override {
        ++grabCalls;
        grabbed.clear();
        for (const Combination &combination : combinations) {
            if (heldElsewhere.contains(combination))
                return false;
        }
        grabbed = combinations;
        return true;
    }
    void ungrabAll() override { grabbed.clear(); }

    // Delivers a key event as the desktop would.
    void deliver(const HotkeyKeyEvent &event) { Q_EMIT keyEvent(event); }
    void loseGrab() {
        grabbed.clear();
        Q_EMIT grabLost();
    }

    QList<Combination> heldElsewhere;
    QList<Combination> grabbed;
    int grabCalls = 0;
};
