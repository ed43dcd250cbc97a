/*
 * Tests the state machine that tracks whether capture notifications can be delivered, with answers
 * that arrive late, out of order or after the object is gone. The fixture stores each callback the
 * status hands out, and a test calls it when it wants the answer to arrive. A request for access
 * is followed by a check of its own, and the request counts as running until that check answers,
 * so a test answers the request first and the check second. The later tests use the default check
 * and request over a fake notification center, where answers come back within the call.
 */
#include "shell/CaptureNotificationStatus.h"

#include "support/FakeNotificationCenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Delivery = CaptureNotificationDelivery;

// A check and a request whose answers the test gives, in the order they were asked.
class CaptureNotificationStatusTest : public ::testing::Test {
protected:
    // Both functions just store the callback they are given, so nothing is answered until a test
    // does it.
    CaptureNotificationStatusTest()
        : status([this](std::function<void(Delivery)> answer) { checks.append(std::move(answer)); },
                 [this](std::function<void(std::optional<QString>)> done) {
                     requests.append(std::move(done));
                 }) {}

    // The callback leaves the list before it runs, so a check or request it starts can be appended
    // without disturbing it. An empty list fails the test here, but the assertion returns from
    // this helper and not from the calling test.
    void answerCheck(Delivery delivery) {
        ASSERT_FALSE(checks.isEmpty());
        checks.takeFirst()(delivery);
    }
    void answerRequest(std::optional<QString> error) {
        ASSERT_FALSE(requests.isEmpty());
        requests.takeFirst()(std::move(error));
    }

    // Declared before status, so the lists exist when it is built and outlast it when the fixture
    // is torn down.
    QList<std::function<void(Delivery)>> checks;
    QList<std::function<void(std::optional<QString>)>> requests;
    CaptureNotificationStatus status;
};

TEST_F(CaptureNotificationStatusTest, ChecksUntilTheFirstRefreshAnswersAndKeepsItsValueMeanwhile) {
    EXPECT_EQ(status.delivery(), Delivery::checking);
    EXPECT_TRUE(checks.isEmpty()); // creating it asks nothing
    status.refresh();
    EXPECT_EQ(status.delivery(), Delivery::checking);
    answerCheck(Delivery::bannersDisabled);
    EXPECT_EQ(status.delivery(), Delivery::bannersDisabled);
    // A second refresh does not fall back to checking: the last known delivery stays until the new
    // answer arrives.
    status.refresh();
    EXPECT_EQ(status.delivery(), Delivery::bannersDisabled);
    answerCheck(Delivery::ready);
    EXPECT_EQ(status.delivery(), Delivery::ready);
}

TEST_F(CaptureNotificationStatusTest, AnOlderAnswerDoesNotOverwriteANewerOne) {
    status.refresh();
    status.refresh();
    // Taking the first callback out by hand lets answerCheck reach the second one, so the answers
    // arrive in reverse order.
    auto older = checks.takeFirst();
    answerCheck(Delivery::ready);
    older(Delivery::permissionRequired);
    EXPECT_EQ(status.delivery(), Delivery::ready);
}

TEST_F(CaptureNotificationStatusTest, AFailedRequestKeepsTheTextUntilReady) {
    status.refresh();
    answerCheck(Delivery::notRequested);
    bool finished = false;
    status.requestAccess([&] { finished = true; });
    EXPECT_TRUE(status.isRequesting());
    // The service's own text does not reach errorMessage, which holds a fixed sentence for the
    // user.
    answerRequest(QStringLiteral("org.example.Error: the service refused"));
    EXPECT_EQ(status.errorMessage(),
              QStringLiteral("Couldn't request notification access. Please try again."));
    EXPECT_TRUE(status.isRequesting()); // until the refresh after it answers
    // The answer to the check that the finished request started. It ends the request and runs the
    // completion, and since it is not ready the text stays.
    answerCheck(Delivery::notRequested);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(status.isRequesting());
    EXPECT_EQ(status.errorMessage(), CaptureNotificationStatus::requestFailedMessage);

    // A refresh that does not find ready leaves the text; one that does clears it.
    status.refresh();
    answerCheck(Delivery::permissionRequired);
    EXPECT_TRUE(status.errorMessage());
    status.refresh();
    answerCheck(Delivery::ready);
    EXPECT_FALSE(status.errorMessage());
}

TEST_F(CaptureNotificationStatusTest, AFailedRequestWhileAllowedElsewhereIsClearedByItsRefresh) {
    // No completion is passed here, and no refresh came before: a request can be the first thing
    // asked of the status.
    status.requestAccess();
    answerRequest(QStringLiteral("failed"));
    answerCheck(Delivery::ready);
    EXPECT_FALSE(status.errorMessage());
    EXPECT_FALSE(status.isRequesting());
    EXPECT_EQ(status.delivery(), Delivery::ready);
}

TEST_F(CaptureNotificationStatusTest, ANewRequestClearsTheOldTextAndASecondOneWhileRunningIsIgnored) {
    status.requestAccess();
    answerRequest(QStringLiteral("failed"));
    answerCheck(Delivery::notRequested);
    ASSERT_TRUE(status.errorMessage());

    status.requestAccess();
    EXPECT_FALSE(status.errorMessage());
    QSignalSpy changes(&status, &CaptureNotificationStatus::changed);
    bool secondFinished = false;
    status.requestAccess([&] { secondFinished = true; });
    // Just the first request is waiting. The second call adds none and emits no change.
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(status.isRequesting());

    answerRequest(std::nullopt); // the user answered; the refresh finds out what
    answerCheck(Delivery::ready);
    // The completion of the ignored call is dropped, not queued behind the running request.
    EXPECT_FALSE(secondFinished);
    EXPECT_FALSE(status.isRequesting());
    EXPECT_FALSE(status.errorMessage());
}

TEST_F(CaptureNotificationStatusTest, ADestroyedStatusIgnoresLateAnswers) {
    // A status of its own that can be destroyed early, while its check callback stays in the
    // fixture's list and can still be called.
    auto owned = std::make_unique<CaptureNotificationStatus>(
        [this](std::function<void(Delivery)> answer) { checks.append(std::move(answer)); },
        CaptureNotificationStatus::defaultRequest());
    bool done = false;
    owned->refresh([&] { done = true; });
    owned.reset();
    // Runs a callback whose status no longer exists. It must neither touch the object nor run the
    // completion given to refresh.
    answerCheck(Delivery::ready);
    EXPECT_FALSE(done);
}

TEST(CaptureNotificationDefaultsTest, TheNotificationServiceDecidesTheDelivery) {
    const struct {
        NotificationServerSupport support;
        Delivery delivery;
    } cases[] = {
        {NotificationServerSupport::none, Delivery::permissionRequired},
        {NotificationServerSupport::withoutActions, Delivery::bannersDisabled},
        {NotificationServerSupport::withActions, Delivery::ready},
    };
    FakeNotificationCenter center;
    CaptureNotificationStatus status(CaptureNotificationStatus::defaultCheck(center),
                                     CaptureNotificationStatus::defaultRequest());
    for (const auto &c : cases) {
        center.serverSupport = c.support;
        status.refresh();
        // Read straight after refresh, with no event loop in between: the default check answers
        // before refresh returns.
        EXPECT_EQ(status.delivery(), c.delivery);
    }
    // One query for each of the three refreshes, so building the status asks nothing and no answer
    // is reused from an earlier one.
    EXPECT_EQ(center.supportQueries, 3);
}

TEST(CaptureNotificationDefaultsTest, TheDesktopRequestGoesThroughAndRefreshes) {
    FakeNotificationCenter center;
    center.serverSupport = NotificationServerSupport::withActions;
    CaptureNotificationStatus status(CaptureNotificationStatus::defaultCheck(center),
                                     CaptureNotificationStatus::defaultRequest());
    bool finished = false;
    status.requestAccess([&] { finished = true; });
    // The default request, the refresh after it and the completion have all run by the time
    // requestAccess returns.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(status.isRequesting());
    EXPECT_FALSE(status.errorMessage());
    EXPECT_EQ(status.delivery(), Delivery::ready);
}

} // namespace
