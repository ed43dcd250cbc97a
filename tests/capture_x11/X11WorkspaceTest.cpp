#include "platform/workspace/X11Workspace.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/xcb/XcbDisplay.h"

#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace {

// Another client of the display. Its first window takes the first id of the range the server gave
// it, which goes to the next client once this one has gone.
struct WindowClient {
    WindowClient()
        : connection(xcb_connect(nullptr, nullptr)) {}
    ~WindowClient() { xcb_disconnect(connection); }
    // An unmapped window of the class; returns once the server has made it.
    xcb_window_t createWindow(const QByteArray &windowClass) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray wmClass = windowClass.toLower() + '\0' + windowClass + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return window;
    }
    xcb_connection_t *connection;
};

// Stands in for the window manager: names the active window on the root.
class ActiveWindowSetter {
public:
    ActiveWindowSetter()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root)
        , m_atom(XcbDisplay::internAtom(m_connection, "_NET_ACTIVE_WINDOW")) {
        const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, m_atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) == 4)
            m_before = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }
    ~ActiveWindowSetter() {
        set(m_before); // as the window manager left it, for the tests that follow
        xcb_disconnect(m_connection);
    }
    void set(xcb_window_t window) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_atom, XCB_ATOM_WINDOW, 32, 1,
                            &window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Returns once the window is destroyed (its client gone), as the server reports it.
    bool awaitDestruction(xcb_window_t window, const std::function<void()> &destroy) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        destroy();
        return QTest::qWaitFor(
            [&] {
                const XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(m_connection));
                return event && (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<const xcb_destroy_notify_event_t *>(event.get())->window == window;
            },
            10000);
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_atom;
    xcb_window_t m_before = XCB_NONE;
};

// The window manager can still name a window whose application has quit; the server then hands
// that window's id to the next client. Neither the gone window nor the id's new window may be
// taken for the application that was in front.
TEST(X11WorkspaceTest, AGoneWindowIsNeverInFrontAndItsIdReusedIsAnotherApplication) {
    DesktopEntryIndex applications{DesktopEntryIndex::standardApplicationFolders()};
    ActiveWindowSetter windowManager;
    auto departed = std::make_unique<WindowClient>();
    const xcb_window_t deadWindow = departed->createWindow("Departed");
    windowManager.set(deadWindow);
    ASSERT_TRUE(windowManager.awaitDestruction(deadWindow, [&] { departed.reset(); }));
    // Connected before the workspace, so that it is this client that gets the range freed.
    WindowClient arrived;

    X11Workspace workspace(applications);
    ASSERT_TRUE(workspace.isConnected()) << "needs an X11 display";
    const std::optional<RunningApplication> atStart = workspace.frontmostApplication();
    EXPECT_FALSE(atStart.has_value())
        << "a window that is gone is in front: " << atStart->localizedName.toStdString();
    QStringList activated;
    QObject::connect(&workspace, &Workspace::didActivateApplication,
                     [&](const std::optional<RunningApplication> &application) {
                         activated << (application ? application->localizedName : QStringLiteral("none"));
                     });

    const xcb_window_t reused = arrived.createWindow("Arrived");
    ASSERT_EQ(reused, deadWindow) << "the server did not hand the id on; nothing to test";
    windowManager.set(reused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 10000)) << "no activation";
    EXPECT_EQ(activated, QStringList{QStringLiteral("Arrived")});
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->localizedName, QStringLiteral("Arrived"));
    EXPECT_EQ(front->window, deadWindow);
}

} // namespace
