#pragma once

#include "platform/paste/PastePlatform.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct xcb_connection_t;

// Pasting on an X11 desktop, through a connection of its own: the front application is the one of
// the window _NET_ACTIVE_WINDOW names (its process from _NET_WM_PID when it runs on this machine),
// activation is the _NET_ACTIVE_WINDOW request a pager sends for the user, and the shortcut is
// typed through the XTEST extension. Without a display it can do nothing and says so.
class X11PastePlatform : public PastePlatform {
public:
    // displayName: empty for $DISPLAY.
    explicit X11PastePlatform(const QByteArray &displayName = QByteArray());
    ~X11PastePlatform() override;
    X11PastePlatform(const X11PastePlatform &) = delete;
    X11PastePlatform &operator=(const X11PastePlatform &) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    std::optional<RunningApplication> frontmostApplication() override;
    bool isTerminated(const RunningApplication &destination) override;
    qint64 ownProcessIdentifier() const override;
    bool activate(const RunningApplication &destination) override;
    bool canInject() override { return m_hasXTest; }
    // XTest types into whatever has the focus, so the destination only documents the intent.
    bool postPasteShortcut(const RunningApplication &destination) override;

    // The X server's time now, as a window manager compares request times; 0 (CurrentTime) when it
    // cannot be had.
    uint32_t serverTime();
    // The keys of the modifier map (Shift, Control, Alt, Super and the like) that are down now.
    QList<uint8_t> heldModifierKeys();

private:
    uint32_t activeWindow();
    // The process of _NET_WM_PID when the window's client runs on this machine, else 0.
    qint64 localProcessId(uint32_t window);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    // An unmapped window of ours whose property changes tell the server's time.
    uint32_t m_clockWindow = 0;
    uint32_t m_activeWindowAtom = 0;
    uint32_t m_pidAtom = 0;
    uint32_t m_clockAtom = 0;
    bool m_hasXTest = false;
};
