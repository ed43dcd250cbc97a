#include "dashboard/ContentView.h"
#include "cards/CollectionModalLayer.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "dashboard/DashboardTopbar.h"
#include "dashboard/EmptyStateView.h"
#include "platform/settings/SettingsKeys.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "sidebar/SidebarMenuView.h"
#include "support/ShellEnvironment.h"
#include "ui/DashboardToolbarButton.h"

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
        ContentView::Services services;
        services.deletionUndo = &environment.deletionUndo;
        services.clock = &environment.clock;
        services.scheduleSync = [](ModelContext &) {};
        return std::make_unique<ContentView>(environment.progress, environment.store.context(),
                                             environment.defaults, environment.notifications, factory,
                                             std::move(services));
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

TEST_F(ContentViewTest, TheGridListsLiveItemsAndTheEmptyStateShowsWithoutThem) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->titleText(), QStringLiteral("No items yet"));
    EXPECT_EQ(view->emptyState()->messageText(),
              QStringLiteral(
                  "Copy something to start your clipboard history. Kestrova saves it here automatically."));

    done.addText(QStringLiteral("one"), 1);
    ItemPtr deleted = done.addText(QStringLiteral("gone"), 2);
    deleted->setDeletedAt(testTime(3));
    ASSERT_FALSE(done.store.context().save());
    done.addText(QStringLiteral("two"), 4);
    // Every save is followed, in one evaluation per turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grid()->displayedCount() == 2; }, 5000));
    EXPECT_EQ(view->topbar()->values().itemCount, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->emptyState()->isVisible(); }, 5000));
}

TEST_F(ContentViewTest, SwitchToSettingsShowsTheSettingsScreenAndBackReturnsToTheKeyThatWasLeft) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    view->controller().setSelectedCategory(QStringLiteral("smart_Text"));
    done.notifications.postSwitchToSettingsTab();
    EXPECT_TRUE(view->isShowingSettings());
    ASSERT_NE(view->settingsView(), nullptr);
    EXPECT_FALSE(view->dashboardStack()->isVisible());
    EXPECT_EQ(view->sidebar()->selectedCategory(), QStringLiteral("sys_Settings"));

    view->settingsView()->backButton()->click();
    EXPECT_FALSE(view->isShowingSettings());
    EXPECT_EQ(view->controller().selectedCategory(), QStringLiteral("smart_Text"));
    EXPECT_EQ(view->sidebar()->selectedCategory(), QStringLiteral("smart_Text"));
    EXPECT_TRUE(view->dashboardStack()->isVisible());
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->settingsView(), nullptr);
}

TEST_F(ContentViewTest, TheSettingsScreenWorksOnTheDashboardsSettingsAndEveryOpeningStartsAtGeneral) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    done.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view->settingsView(), nullptr);
    InAppSettingsController &screen = view->settingsView()->controller();
    EXPECT_EQ(&screen.settings(), &done.defaults);
    screen.selectTab(QStringLiteral("Privacy"));
    screen.setICloudSyncEnabled(true);
    EXPECT_TRUE(done.defaults.value(SettingsKeys::iCloudSyncEnabled));

    view->settingsView()->backButton()->click();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view->settingsView(), nullptr);
    EXPECT_EQ(view->settingsView()->controller().selectedTab(), QStringLiteral("General"));
}

TEST_F(ContentViewTest, TheDetailsPaneOpensForTheSelectedItemAndAClickOnTheDimmerClosesIt) {
    ShellEnvironment done(Step::completed);
    ItemPtr item = done.addText(QStringLiteral("details"), 1);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    view->controller().setSelectedItem(item);
    ASSERT_NE(view->detailsPane(), nullptr);
    EXPECT_TRUE(view->detailsLayer()->isVisible());
    EXPECT_EQ(view->detailsPane()->item()->id(), item->id());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->detailsPane()->geometry().right() == view->width() - 1; }, 5000));
    EXPECT_EQ(view->detailsPane()->width(), 340);

    // A click inside the pane keeps it; one on the dimmed rest closes it.
    QTest::mouseClick(view->detailsLayer(), Qt::LeftButton, {}, view->detailsPane()->geometry().center());
    EXPECT_NE(view->controller().selectedItem(), nullptr);
    QTest::mouseClick(view->detailsLayer(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(view->controller().selectedItem(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->detailsLayer()->isVisible(); }, 5000));
}

TEST_F(ContentViewTest, CollectionDialogsComeFromTheControllerAndTheBackdropClosesThem) {
    ShellEnvironment done(Step::completed);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    view->controller().setShowingCollectionModal(true);
    ASSERT_NE(view->collectionModalLayer()->dialog(), nullptr);
    EXPECT_TRUE(view->collectionModalLayer()->isVisible());
    EXPECT_FALSE(view->dashboardStack()->isEnabled());

    QTest::mouseClick(view->collectionModalLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view->controller().isShowingCollectionModal());
    EXPECT_FALSE(view->collectionModalLayer()->isVisible());
    EXPECT_TRUE(view->dashboardStack()->isEnabled());
}

TEST_F(ContentViewTest, EscapeClosesTheInnermostOpenThing) {
    ShellEnvironment done(Step::completed);
    ItemPtr item = done.addText(QStringLiteral("details"), 1);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    view->controller().setSelectedItem(item);
    view->controller().setShowingCollectionModal(true);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->controller().isShowingCollectionModal());
    EXPECT_NE(view->controller().selectedItem(), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(view->controller().selectedItem(), nullptr);
    // Without animation.
    EXPECT_FALSE(view->detailsLayer()->isVisible());
}

} // namespace
