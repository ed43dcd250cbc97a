#pragma once

#include "platform/workspace/Workspace.h"

#include <QtGlobal>

#include <optional>

// What pasting into another application asks of the desktop: who is in front, whether the
// destination still exists, bringing it to the front and typing the paste shortcut into it.
class PastePlatform {
public:
    virtual ~PastePlatform();

    // The application whose window is active now, read afresh on every call; none when no window
    // is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The destination's window is gone or its process no longer exists.
    virtual bool isTerminated(const RunningApplication &destination) = 0;
    virtual qint64 ownProcessIdentifier() const = 0;
    // Asks the window manager to make the destination's window the active one. False when the
    // request could not be made; the window manager may still ignore a request it received.
    virtual bool activate(const RunningApplication &destination) = 0;
    // Whether this session lets us type into other applications' windows.
    virtual bool canInject() = 0;
    // Types Ctrl+V into the window that has the keyboard focus, which the caller has made sure is
    // the destination's. False when the key events could not be made or sent.
    virtual bool postPasteShortcut(const RunningApplication &destination) = 0;
};
