// What a screen reader or voice control meets in the dashboard window, walked through QAccessible:
// the sidebar's rows, a card's menu, and where the keyboard focus lands when settings open.

#include "cards/CardMenuButton.h"
#include "cards/KestrovaCardView.h"
#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsSidebar.h"
#include "sidebar/SidebarItemButton.h"
#include "sidebar/SidebarMenuView.h"
#include "support/AccessibleTree.h"
#include "support/ShellEnvironment.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DashboardAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ContentView::Services services = env.services.dashboard(&env.deletionUndo);
        services.clock = &env.clock;
        view = std::make_unique<ContentView>(
            env.progress, env.store.context(), env.defaults, env.notifications,
            [](PermissionSetupProgress &, QWidget *parent) -> QWidget * { return new QLineEdit(parent); },
            std::move(services));
        view->resize(1200, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void showItems(int count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->grid()->displayedCount() == count; }, 5000));
        turn();
    }
    static void turn() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    static QStringList titles(QMenu *menu) {
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

    ShellEnvironment env{PermissionSetupProgress::Step::completed};
    std::unique_ptr<ContentView> view;
};

// A row reads as what it shows, its title then its count, and the chosen row is selected;
// pressing a row chooses it as a click does.
TEST_F(DashboardAccessibilityTest, SidebarRowsAreNamedByTitleAndCountAndTheChosenOneIsSelected) {
    env.addText(QStringLiteral("one"), 1);
    env.addText(QStringLiteral("https://example.com"), 2, QStringLiteral("link"));
    showItems(2);
    SidebarMenuView *sidebar = view->sidebar();
    // The counts are read off the main thread.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !AccessibleTree::shownNamed(sidebar, QStringLiteral("Links, 1")).isEmpty(); }, 5000))
        << AccessibleTree::shownNames(sidebar).join(QStringLiteral(" | ")).toStdString();
    QAccessibleInterface *all = AccessibleTree::shown(sidebar, QStringLiteral("All, 2"), QAccessible::Button);
    QAccessibleInterface *links =
        AccessibleTree::shown(sidebar, QStringLiteral("Links, 1"), QAccessible::Button);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(all->state().selectable);
    EXPECT_TRUE(all->state().selected);
    EXPECT_FALSE(links->state().selected);
    // A row without a count is named by its title alone.
    EXPECT_NE(AccessibleTree::shown(sidebar, QStringLiteral("Settings"), QAccessible::Button), nullptr);

    links->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return links->state().selected; }, 5000));
    EXPECT_FALSE(all->state().selected);
    EXPECT_EQ(view->controller().selectedCategory(), QStringLiteral("smart_Links"));
}

// The card's "Show menu" opens the very menu a click on its menu button opens, whether the pointer
// is over the card or not; a disabled card offers no action.
TEST_F(DashboardAccessibilityTest, ACardsShowMenuOpensTheMenuOfItsButton) {
    env.addText(QStringLiteral("first"), 1);
    env.addText(QStringLiteral("second"), 2);
    showItems(2);
    KestrovaCardView *card = view->grid()->cardAt(0);
    ASSERT_NE(card, nullptr);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(iface, nullptr);
    ASSERT_TRUE(
        iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));

    iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QPointer<QMenu> menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu && menu->isVisible(); }, 5000));
    const QStringList fromAction = titles(menu);
    const QPoint fromActionAt = menu->pos();
    menu->close();

    // The pointer over the card, a click on its menu button.
    const QPointF over = card->cardRect().center();
    QMouseEvent move(QEvent::MouseMove, over, card->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(card, &move);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->menuButton()->isVisible(); }, 5000));
    QTest::mouseClick(card->menuButton(), Qt::LeftButton, {}, card->menuButton()->rect().center());
    menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(menu), fromAction);
    EXPECT_EQ(menu->pos(), fromActionAt);
    EXPECT_EQ(fromAction, (QStringList{"Copy", "Copy as Plain Text", "Append to Previous Text Item",
                                       "Manage Collections", "Pin", "-", "Delete"}));
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    card->setEnabled(false);
    EXPECT_TRUE(iface->actionInterface()->actionNames().isEmpty());
    iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(card->openMenu(), nullptr);
}

// Settings opened from the keyboard (Ctrl+S posts this) start with the focus on the selected
// tab: named, selected and drawn with its ring, not on an unnamed part of the screen.
TEST_F(DashboardAccessibilityTest, SettingsOpenWithTheFocusOnTheSelectedTabShown) {
    view->activateWindow();
    env.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view->settingsView(), nullptr);
    turn();
    SidebarItemButton *general = view->settingsView()->sidebar()->tabButton(QStringLiteral("General"));
    ASSERT_NE(general, nullptr);
    QWidget *focused = view->window()->focusWidget();
    ASSERT_EQ(focused, general) << (focused ? focused->metaObject()->className() : "nothing");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focused);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("General"));
    EXPECT_TRUE(iface->state().selected);

    const QImage ringed = general->grab().toImage();
    general->clearFocus();
    EXPECT_NE(general->grab().toImage(), ringed) << "the focus shows";
}

} // namespace
