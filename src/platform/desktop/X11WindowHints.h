#pragma once

#include <cstdint>
#include <optional>

class QWindow;

// Hints for the desktop about one of the application's own windows, through Qt's own X11
// connection. Off X11 they do nothing and answer false.
class X11WindowHints {
public:
    // Asks for the window on every workspace (_NET_WM_STATE_STICKY, _NET_WM_DESKTOP all). Call it
    // while the window is unmapped (before it is shown): window managers read these properties when
    // they take a window over and forget them when it is withdrawn.
    static bool setOnAllWorkspaces(QWindow *window);
    // Asks the window manager to give the shown window the keyboard, as a pager does for the user
    // (source indication 2). Sent on Qt's own connection, after the request that maps the window, so
    // the manager has taken the window over when it reads it.
    static bool requestActivation(QWindow *window);

    // Whether the window's _NET_WM_STATE holds the state now (for checks).
    static bool hasState(QWindow *window, const char *stateAtomName);
    // The window's _NET_WM_DESKTOP (0xFFFFFFFF: all of them); nothing when it has none.
    static std::optional<uint32_t> desktop(QWindow *window);
    // A compositing manager runs on the window's screen, so translucent windows blend with what
    // lies behind them instead of showing black.
    static bool compositingManagerRunning();
};
