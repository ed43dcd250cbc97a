#include "SessionSupport.h"

#include "platform/desktop/X11AccessibilityTrust.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "shell/CaptureNotificationStatus.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

TEST(X11AccessibilityTrustTest, TheSessionDisplayOffersXTestAndNoDisplayIsNotTrusted) {
    X11AccessibilityTrust session;
    EXPECT_TRUE(session.isTrusted());
    EXPECT_TRUE(session.isTrusted());

    // No X server answers on this display: as on a Wayland session without XWayland.
    X11AccessibilityTrust nowhere(QByteArrayLiteral(":4093"));
    EXPECT_FALSE(nowhere.isTrusted());
    EXPECT_EQ(X11AccessibilityTrust::displayOffersXTest(QByteArrayLiteral(":4093")), std::nullopt);
}

// An X server of the test's own on a free display number, with or without XTEST.
class PrivateServer {
public:
    explicit PrivateServer(int display)
        : m_display(display) {}
    ~PrivateServer() { stop(); }
    bool start(bool withXTest) {
        // No reset when its last client leaves: a question asked right after the probe below would
        // meet a server starting over, and fail to connect.
        QStringList arguments{
            QStringLiteral(":%1").arg(m_display), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset"),           QStringLiteral("-screen"),   QStringLiteral("0"),
            QStringLiteral("320x200x24")};
        if (!withXTest)
            arguments << QStringLiteral("-extension") << QStringLiteral("XTEST");
        m_process.start(QStringLiteral("Xvfb"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor(
                   [&] {
                       if (m_process.state() != QProcess::Running)
                           return true;
                       xcb_connection_t *probe = xcb_connect(name().constData(), nullptr);
                       const bool up = !xcb_connection_has_error(probe);
                       xcb_disconnect(probe);
                       return up;
                   },
                   30000) &&
               m_process.state() == QProcess::Running;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QByteArray name() const { return ":" + QByteArray::number(m_display); }

private:
    int m_display;
    QProcess m_process;
};

// A display number no server uses now.
int freeDisplay() {
    for (int display = 4100; display < 4200; ++display) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            return display;
    }
    return -1;
}

TEST(X11AccessibilityTrustTest, EachQuestionAsksTheServerThatRunsNow) {
    const int display = freeDisplay();
    ASSERT_GE(display, 0);
    X11AccessibilityTrust trust(":" + QByteArray::number(display));
    EXPECT_FALSE(trust.isTrusted()) << "no server yet";
    {
        PrivateServer withoutXTest(display);
        ASSERT_TRUE(withoutXTest.start(false));
        EXPECT_FALSE(trust.isTrusted());
    }
    PrivateServer withXTest(display);
    ASSERT_TRUE(withXTest.start(true));
    EXPECT_TRUE(trust.isTrusted()) << "the earlier answer was not kept";
}

// The delivery state read from the session bus's notification service.
class NotificationDeliverySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus";
    }

    CaptureNotificationDelivery refreshed() {
        bool done = false;
        status.refresh([&] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return status.delivery();
    }

    FreedesktopNotificationCenter center{QDBusConnection::sessionBus()};
    CaptureNotificationStatus status{CaptureNotificationStatus::defaultCheck(center),
                                     CaptureNotificationStatus::defaultRequest()};
};

TEST_F(NotificationDeliverySessionTest, FollowsWhichServerOwnsTheNameAndWhatItOffers) {
    EXPECT_EQ(refreshed(), CaptureNotificationDelivery::permissionRequired);

    {
        FakeNotificationServer withActions(QStringLiteral("server-with-actions"));
        ASSERT_TRUE(withActions.registerService());
        EXPECT_EQ(refreshed(), CaptureNotificationDelivery::ready);
        withActions.unregisterService();
    }
    EXPECT_EQ(refreshed(), CaptureNotificationDelivery::permissionRequired);

    FakeNotificationServer withoutActions(QStringLiteral("server-without-actions"), true, false);
    ASSERT_TRUE(withoutActions.registerService());
    EXPECT_EQ(refreshed(), CaptureNotificationDelivery::bannersDisabled);
}

TEST(FreedesktopNotificationServerSupportTest, ADisconnectedBusHasNoServer) {
    FreedesktopNotificationCenter center(QDBusConnection(QStringLiteral("not connected")));
    std::optional<NotificationServerSupport> answer;
    center.queryServerSupport([&](NotificationServerSupport support) { answer = support; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, NotificationServerSupport::none);
}

} // namespace
