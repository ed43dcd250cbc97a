#include "SessionSupport.h"

#include "app/CaptureNotificationStatus.h"
#include "platform/desktop/X11AccessibilityTrust.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"

#include <QTest>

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
