#include "dashboard/ContentView.h"
#include "settings/SettingsKeys.h"
#include "support/ShellEnvironment.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Step = PermissionSetupProgress::Step;

class ContentViewTest : public ::testing::Test {
protected:
    std::unique_ptr<ContentView> makeView(ShellEnvironment &environment) {
        auto factory = [this](PermissionSetupProgress &progress, QWidget *parent) -> QWidget * {
            ++screensBuilt;
            EXPECT_EQ(&progress, &env.progress);
            return new QLineEdit(parent); // something that would take the keyboard
        };
        return std::make_unique<ContentView>(environment.progress, environment.store.context(),
                                             environment.defaults, environment.notifications, factory);
    }

    ShellEnvironment env{Step::accessibility};
    int screensBuilt = 0;
};

TEST_F(ContentViewTest, TheSetupScreenCoversEverythingUntilTheSetupIsCompleted) {
    auto view = makeView(env);
    view->resize(800, 500);
    view->show();
    ASSERT_NE(view->permissionSetupOverlay(), nullptr);
    EXPECT_EQ(view->permissionSetupOverlay()->geometry(), view->rect());
    EXPECT_TRUE(view->isDashboardInteractionBlocked());
    view->resize(900, 600);
    EXPECT_EQ(view->permissionSetupOverlay()->geometry(), view->rect());

    // Moving between the unfinished steps keeps the one screen.
    env.progress.advance();
    env.progress.back();
    EXPECT_EQ(screensBuilt, 1);
    ASSERT_NE(view->permissionSetupOverlay(), nullptr);

    QPointer<QWidget> screen = view->permissionSetupOverlay();
    env.progress.complete();
    EXPECT_EQ(view->permissionSetupOverlay(), nullptr);
    EXPECT_FALSE(view->isDashboardInteractionBlocked());
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
}

TEST_F(ContentViewTest, ACompletedSetupLaysNothingOver) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    EXPECT_EQ(view->permissionSetupOverlay(), nullptr);
    EXPECT_FALSE(view->isDashboardInteractionBlocked());
    EXPECT_EQ(screensBuilt, 0);
}

TEST_F(ContentViewTest, TheHistoryPageCountsLiveItems) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    EXPECT_EQ(view->historyTitle(), QStringLiteral("No items yet"));
    EXPECT_EQ(view->historyMessage(),
              QStringLiteral(
                  "Copy something to start your clipboard history. Kestrova saves it here automatically."));
    done.defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    view->refresh();
    EXPECT_EQ(view->historyMessage(),
              QStringLiteral("Copy something to start your clipboard history. Then choose "
                             "Save to Kestrova in the notification."));

    done.addText(QStringLiteral("one"), 1);
    view->refresh();
    EXPECT_EQ(view->historyTitle(), QStringLiteral("1 item"));
    ItemPtr deleted = done.addText(QStringLiteral("gone"), 2);
    deleted->setDeletedAt(testTime(3));
    ASSERT_FALSE(done.store.context().save());
    done.addText(QStringLiteral("two"), 4);
    // Shown, the count follows every save.
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->historyTitle() == QStringLiteral("2 items"); }, 5000));
}

TEST_F(ContentViewTest, SwitchToSettingsShowsTheSettingsPage) {
    auto view = makeView(env);
    EXPECT_FALSE(view->isShowingSettings());
    env.notifications.postSwitchToSettingsTab();
    EXPECT_TRUE(view->isShowingSettings());
}

} // namespace
