#pragma once

#include "platform/workspace/Workspace.h"

#include <QByteArray>

#include <cstdint>

class QSocketNotifier;
class DesktopEntryIndex;
struct xcb_connection_t;

// The workspace of an X11 desktop: watches _NET_ACTIVE_WINDOW on the root window through a
// connection of its own, and names a window's application by DesktopEntryIndex's one naming rule
// (desktop entry, else WM_CLASS class, else the process of _NET_WM_PID, else "Unknown App").
// Without a display it reports no application and no notices.
class X11Workspace : public Workspace {
    Q_OBJECT

public:
    // applications names the windows' applications; displayName: empty for $DISPLAY.
    explicit X11Workspace(DesktopEntryIndex &applications, const QByteArray &displayName = QByteArray(),
                          QObject *parent = nullptr);
    ~X11Workspace() override;

    bool isConnected() const { return m_connection != nullptr; }
    std::optional<RunningApplication> frontmostApplication() const override;
    // Sends _NET_ACTIVE_WINDOW for the application's window, as a pager does for the user.

    // The application name of a window (for tests and the icon lookup).
    QString applicationName(uint32_t window) const;
    // The application of a window: its name, its process when it runs on this machine, the window.
    RunningApplication application(uint32_t window) const;
    // The window _NET_ACTIVE_WINDOW names now, read from the display (0 for none).
    uint32_t activeWindow() const;

private:
    void processEvents();
    // Replies may bring events along that the socket no longer announces: they are read on the
    // next turn of the event loop.
    void processEventsSoon() const;
    uint32_t readActiveWindow() const;
    RunningApplication readApplication(uint32_t window) const;
    // Asks for the window's destruction notice; false when the window is gone already (its id may
    // then be another client's any moment).
    bool watchForDestruction(uint32_t window);
    uint32_t internAtom(const char *name) const;
    // The process id of _NET_WM_PID when the window's client runs on this machine, else 0.
    quint32 localProcessId(uint32_t window) const;

    DesktopEntryIndex &m_applications;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_activeWindowAtom = 0;
    uint32_t m_pidAtom = 0;
    uint32_t m_utf8StringAtom = 0;
    // The active window, never one known to be gone, and its application as last announced.
    uint32_t m_activeWindow = 0;
    std::optional<RunningApplication> m_activeApplication;
};
