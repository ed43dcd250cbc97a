#include "platform/workspace/X11Workspace.h"

#include "platform/xcb/XcbDisplay.h"
#include "platform/xcb/XcbWindowProperties.h"

#include "platform/desktop/DesktopEntryIndex.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The process name of a local process id; empty when it cannot be read.
QString processName(quint32 pid) {
    if (pid == 0)
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

X11Workspace::X11Workspace(DesktopEntryIndex &applications, const QByteArray &displayName, QObject *parent)
    : Workspace(parent)
    , m_applications(applications) {
    const XcbDisplay display = XcbDisplay::connect(displayName);
    if (!display.connection)
        return;
    m_connection = display.connection;
    m_root = display.screen->root;
    m_activeWindowAtom = internAtom("_NET_ACTIVE_WINDOW");
    m_pidAtom = internAtom("_NET_WM_PID");
    m_utf8StringAtom = internAtom("UTF8_STRING");

    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    // The window manager may still name a window that has gone: it is not in front.
    m_activeWindow = readActiveWindow();
    if (!watchForDestruction(m_activeWindow))
        m_activeWindow = XCB_WINDOW_NONE;
    if (m_activeWindow != XCB_WINDOW_NONE)
        m_activeApplication = readApplication(m_activeWindow);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::processEvents);
    // Events that arrived with the replies above are already read from the socket.
    QTimer::singleShot(0, this, &X11Workspace::processEvents);
}

X11Workspace::~X11Workspace() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t X11Workspace::internAtom(const char *name) const {
    return XcbDisplay::internAtom(m_connection, name);
}

bool X11Workspace::watchForDestruction(uint32_t window) {
    if (window == XCB_WINDOW_NONE)
        return false;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked: a window already gone answers with an error, which would otherwise go unseen.
    const XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &mask)));
    return error == nullptr;
}

uint32_t X11Workspace::readActiveWindow() const {
    return XcbWindowProperties::activeWindow(m_connection, m_root, m_activeWindowAtom);
}

quint32 X11Workspace::localProcessId(uint32_t window) const {
    return XcbWindowProperties::localProcessId(m_connection, window, m_pidAtom);
}

QString X11Workspace::applicationName(uint32_t window) const {
    const QList<QByteArray> classNames =
        XcbWindowProperties::read(m_connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    const QString instance = classNames.size() > 0 ? QString::fromLocal8Bit(classNames[0]) : QString();
    const QString windowClass = classNames.size() > 1 ? QString::fromLocal8Bit(classNames[1]) : QString();
    const QString process = processName(localProcessId(window));
    return m_applications.applicationName(instance, windowClass, process);
}

RunningApplication X11Workspace::application(uint32_t window) const {
    processEventsSoon();
    return readApplication(window);
}

RunningApplication X11Workspace::readApplication(uint32_t window) const {
    return RunningApplication{applicationName(window), localProcessId(window), window};
}

uint32_t X11Workspace::activeWindow() const {
    processEventsSoon();
    return readActiveWindow();
}

void X11Workspace::processEventsSoon() const {
    if (m_connection)
        QMetaObject::invokeMethod(const_cast<X11Workspace *>(this), &X11Workspace::processEvents,
                                  Qt::QueuedConnection);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    // Gone, though its destruction notice has not been read yet: its id is no longer its own.
    if (!m_connection || !XcbWindowProperties::exists(m_connection, m_activeWindow))
        return std::nullopt;
    return application(m_activeWindow);
}

void X11Workspace::processEvents() {
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & ~0x80;
        bool activeWindowChanged = false;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            activeWindowChanged = notify->window == m_root && notify->atom == m_activeWindowAtom;
        } else if (type == XCB_DESTROY_NOTIFY) {
            // Window ids are reused: once the active window is gone, a window with its id is another.
            if (reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == m_activeWindow) {
                m_activeWindow = XCB_WINDOW_NONE;
                m_activeApplication.reset();
            }
        }
        std::free(event);
        if (!activeWindowChanged)
            continue;
        uint32_t window = readActiveWindow();
        if (!watchForDestruction(window))
            window = XCB_WINDOW_NONE;
        // Read again even for the window already in front: should its id have passed to another
        // client unnoticed, the application named is that client's.
        std::optional<RunningApplication> front;
        if (window != XCB_WINDOW_NONE)
            front = readApplication(window);
        if (window == m_activeWindow && front == m_activeApplication)
            continue;
        m_activeWindow = window;
        m_activeApplication = front;
        Q_EMIT didDeactivateApplication();
        Q_EMIT didActivateApplication(front);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The display went away: stop watching rather than spin on a dead socket.
        m_notifier->setEnabled(false);
    }
}
