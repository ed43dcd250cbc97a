/*
 * Runs the notification centre against a fake server on a real session bus and checks both
 * directions: what the server receives for a posted notification, and which of its signals reach
 * the delegate as responses. Each test starts with the centre already following the fixture's
 * server; some then replace or withdraw that server and wait for the centre to notice before going
 * on. Bus traffic is waited for in real time by running the event loop, while notification delays
 * run on a fake clock that the test advances.
 */
#include "SessionSupport.h"

#include "platform/notifications/FreedesktopNotificationCenter.h"

#include "support/FakeClock.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keeps the responses in the order they arrive, so tests can check both their number and their
// sequence, and reports each one as handled at once.
struct RecordingDelegate : NotificationCenterDelegate {
    QList<NotificationResponse> responses;
    void didReceiveResponse(const NotificationResponse &response, std::function<void()> done) override {
        responses.append(response);
        done();
    }
};

class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus";
        ASSERT_TRUE(server.registerService());
        center =
            std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), &clock, identity);
        center->setDelegate(&delegate);
        center->setNotificationCategories({NotificationCategory{
            QStringLiteral("COPY"), {{QStringLiteral("SAVE"), QStringLiteral("Save it")}}, true}});
        // The centre learns the owner of the bus name asynchronously. Waiting here keeps a test's
        // outcome from depending on how soon that happens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return center->serverOwner() == server.uniqueName(); }, 10000));
    }

    // Posts and waits until the server has it and the centre knows its id.
    uint post(const QString &identifier, const NotificationContent &content,
              std::optional<QString> *error = nullptr) {
        bool done = false;
        // The count tells a new notification from an older one: if the add failed, the last entry
        // would belong to an earlier post, so 0 is returned instead. Only the fixture's own server
        // is looked at, so the result is also 0 when another server has taken its place.
        const qsizetype before = server.notifications().size();
        center->add(NotificationRequest{identifier, content, {}}, [&](const std::optional<QString> &e) {
            done = true;
            if (error)
                *error = e;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return server.notifications().size() > before ? server.notifications().last().id : 0;
    }

    static NotificationContent copyContent(const QString &body = QStringLiteral("copied text")) {
        return NotificationContent{QStringLiteral("Kestrova"), QStringLiteral("Copied from Editor"), body,
                                   QStringLiteral("COPY")};
    }

    // Not the build's own, so the test sees that the centre takes the one it is given.
    const ApplicationIdentity identity{QStringLiteral("org.example.Notes"), QStringLiteral("Example Notes"),
                                       QStringLiteral("2.0")};
    FakeNotificationServer server{QStringLiteral("fake-notification-server")};
    FakeClock clock;
    RecordingDelegate delegate;
    // Declared last and so destroyed first, while the clock and the delegate it was given pointers
    // to still exist.
    std::unique_ptr<FreedesktopNotificationCenter> center;
};

TEST_F(FreedesktopNotificationCenterTest, PostsTheCategoryActionsAndAnEscapedBody) {
    // Starts with a value so that an empty error afterwards proves the completion ran and reported
    // success; had it not run, this text would still be there.
    std::optional<QString> error = QStringLiteral("not called");
    // Whether the body is escaped depends on the server rendering markup, so that has to be known
    // before posting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->serverRendersMarkup(); }, 10000));
    post(QStringLiteral("key-1"), copyContent(QStringLiteral("<b>bold</b> & more")), &error);
    EXPECT_FALSE(error.has_value());
    ASSERT_EQ(server.notifications().size(), 1);
    const FakeNotificationServer::Notification posted = server.notifications().first();
    // The application name comes from the identity given to the centre, the summary from the
    // content's title.
    EXPECT_EQ(posted.appName, QStringLiteral("Example Notes"));
    EXPECT_EQ(posted.summary, QStringLiteral("Kestrova"));
    EXPECT_EQ(posted.body, QStringLiteral("Copied from Editor\n&lt;b&gt;bold&lt;/b&gt; &amp; more"));
    EXPECT_EQ(posted.actions, (QStringList{QStringLiteral("SAVE"), QStringLiteral("Save it")}));
    EXPECT_EQ(posted.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.example.Notes"));

    // Without a category there are no actions.
    post(QStringLiteral("key-2"),
         NotificationContent{QStringLiteral("Notice"), QString(), QStringLiteral("b"), {}});
    EXPECT_TRUE(server.notifications().last().actions.isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, PlainTextServersGetTheTextUnescaped) {
    FakeNotificationServer plain(QStringLiteral("plain-server"), false);
    // A bus name has one owner at a time, so the fixture's server gives it up before the plain one
    // takes it.
    server.unregisterService();
    ASSERT_TRUE(plain.registerService());
    // The new owner alone is not enough to wait for: the fixture's server rendered markup, and a
    // body posted while that still counted would arrive as "a &lt; b".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return center->serverOwner() == plain.uniqueName() && !center->serverRendersMarkup(); },
        10000));
    post(QStringLiteral("key"), copyContent(QStringLiteral("a < b")));
    ASSERT_EQ(plain.notifications().size(), 1);
    EXPECT_EQ(plain.notifications().first().body, QStringLiteral("Copied from Editor\na < b"));
}

TEST_F(FreedesktopNotificationCenterTest, AnswersBecomeResponsesOnlyFromTheServerAndForOurNotifications) {
    const uint id = post(QStringLiteral("key-1"), copyContent());
    ASSERT_NE(id, 0u);

    // Another connection on the bus cannot answer for the server.
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    // The id and the action are both valid here, so the sender is the only ground for refusing
    // these signals.
    emitFrom(impostor, QStringLiteral("ActionInvoked"), {id, QStringLiteral("SAVE")});
    emitFrom(impostor, QStringLiteral("NotificationClosed"), {id, 2u});
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    // Ids this process never posted, and actions it never offered, are not answers.
    server.invokeAction(id + 100, QStringLiteral("SAVE"));
    server.invokeAction(id, QStringLiteral("DELETE_EVERYTHING"));
    EXPECT_TRUE(delegate.responses.isEmpty());

    // "default" is accepted although the category does not list it, and it reaches the delegate
    // under the centre's own identifier. It does not end the notification: SAVE on the same id is
    // answered too.
    server.invokeAction(id, QStringLiteral("default"));
    server.invokeAction(id, QStringLiteral("SAVE"));
    ASSERT_EQ(delegate.responses.size(), 2);
    EXPECT_EQ(delegate.responses[0].actionIdentifier, NotificationResponse::defaultActionIdentifier);
    EXPECT_EQ(delegate.responses[1].actionIdentifier, QStringLiteral("SAVE"));
    EXPECT_EQ(delegate.responses[1].requestIdentifier, QStringLiteral("key-1"));
    EXPECT_EQ(delegate.responses[1].content.categoryIdentifier, QStringLiteral("COPY"));
}

TEST_F(FreedesktopNotificationCenterTest, DismissalIsTheDismissActionAndExpiryOnlyEndsTheNotification) {
    const uint dismissed = post(QStringLiteral("dismissed"), copyContent());
    const uint expired = post(QStringLiteral("expired"), copyContent());
    const uint plain =
        post(QStringLiteral("plain"), NotificationContent{QStringLiteral("t"), {}, QStringLiteral("b"), {}});
    // In the freedesktop notification specification, reason 1 means expired and 2 dismissed by the
    // user. The two closings that must stay silent come first, so the single response after them
    // can only be from the third.
    server.closeNotification(expired, 1);
    server.closeNotification(plain, 2); // no category asks for dismissals
    EXPECT_TRUE(delegate.responses.isEmpty());
    server.closeNotification(dismissed, 2);
    ASSERT_EQ(delegate.responses.size(), 1);
    EXPECT_EQ(delegate.responses[0].actionIdentifier, NotificationResponse::dismissActionIdentifier);
    EXPECT_EQ(delegate.responses[0].requestIdentifier, QStringLiteral("dismissed"));

    // An ended notification answers nothing more.
    server.invokeAction(expired, QStringLiteral("SAVE"));
    server.invokeAction(dismissed, QStringLiteral("SAVE"));
    EXPECT_EQ(delegate.responses.size(), 1);
}

TEST_F(FreedesktopNotificationCenterTest, RemovalClosesDeliveredDelayedAndInFlightNotifications) {
    const uint delivered = post(QStringLiteral("delivered"), copyContent());
    center->removeNotifications({QStringLiteral("delivered")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed().contains(delivered); }, 10000));

    // Removed while the server was still answering: closed as soon as its id is known.
    bool inFlightCompleted = false;
    // No event loop runs between the add and the removal, so the centre cannot have handled the
    // server's reply with the id yet. The completion is still called, and the closing follows once
    // the id is there.
    center->add(NotificationRequest{QStringLiteral("in flight"), copyContent(), {}},
                [&](const std::optional<QString> &) { inFlightCompleted = true; });
    center->removeNotifications({QStringLiteral("in flight")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return inFlightCompleted; }, 10000));
    const uint inFlight = server.notifications().last().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed().contains(inFlight); }, 10000));
}

TEST_F(FreedesktopNotificationCenterTest, DelayedNotificationsShowAfterTheirDelayUnlessRemoved) {
    bool removedCompleted = false;
    bool shownCompleted = false;
    center->add(NotificationRequest{QStringLiteral("removed"), copyContent(QStringLiteral("removed")),
                                    std::chrono::milliseconds(100)},
                [&](const std::optional<QString> &) { removedCompleted = true; });
    center->add(NotificationRequest{QStringLiteral("shown"), copyContent(QStringLiteral("shown")),
                                    std::chrono::milliseconds(100)},
                [&](const std::optional<QString> &) { shownCompleted = true; });
    center->removeNotifications({QStringLiteral("removed")});
    clock.advance(std::chrono::milliseconds(99));
    // At 99 of 100 ms one timer is left: the removed request's is gone and the other has not
    // fired. One more millisecond makes it due, but its delivery still needs the real event loop.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCompleted; }, 10000));
    ASSERT_EQ(server.notifications().size(), 1);
    EXPECT_EQ(server.notifications().first().body, QStringLiteral("Copied from Editor\nshown"));
    // A request removed during its delay never completes, unlike one removed in flight.
    EXPECT_FALSE(removedCompleted);
}

TEST_F(FreedesktopNotificationCenterTest, ANewServerDoesNotAnswerForTheOldOnesNotifications) {
    const uint id = post(QStringLiteral("old"), copyContent());
    FakeNotificationServer replacement(QStringLiteral("replacement-server"));
    server.unregisterService();
    ASSERT_TRUE(replacement.registerService());
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->serverOwner() == replacement.uniqueName(); }, 10000));
    QDBusConnection replacementConnection = replacement.connection();
    // This sender does own the name now, unlike the impostor above, but the id was handed out by
    // the previous server and ids mean something only to the server that issued them. The old
    // server's own signal is refused as well, since it no longer owns the name.
    emitFrom(replacementConnection, QStringLiteral("ActionInvoked"), {id, QStringLiteral("SAVE")});
    server.invokeAction(id, QStringLiteral("SAVE"));
    EXPECT_TRUE(delegate.responses.isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, WithoutAServerTheAddFails) {
    server.unregisterService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->serverOwner().isEmpty(); }, 10000));
    std::optional<QString> error;
    // The completion must run even with nobody to post to, or the wait inside this call would fail
    // the test; it has to carry a non-empty message.
    post(QStringLiteral("nobody"), copyContent(), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

} // namespace
