/*
 * Drives a collection row's menu button with real mouse and key events while it is on screen. The
 * fixture gives the button three callbacks that write a name into a shared list, so a test reads
 * from that list what ran and how often. A click opens the menu, which the tests then take from
 * the button itself. Choosing an entry has to close the menu first and let the callback run later
 * from the event loop, so a test that chooses one must process events before it expects the name
 * in the list.
 */
#include "cards/CollectionRowMenuButton.h"
#include "ui/ThemePalette.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CollectionRowMenuButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        button = std::make_unique<CollectionRowMenuButton>(
            CollectionRowMenuButton::Actions{
                .onEdit = [this] { record(QStringLiteral("edit")); },
                .onDuplicate = [this] { record(QStringLiteral("duplicate")); },
                .onDelete = [this] { record(QStringLiteral("delete")); },
            },
            ThemePalette::mutedIcon());
        button->resize(24, 24);
        button->show();
        // As a user meets it: on screen, where the window system placed it, before it is clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    }
    void record(const QString &name) {
        calls << name;
        // Once a callback has run with the menu on screen the flag stays true, so a check made
        // later still sees it. The pointer is tested first because the button may hold no menu by
        // then.
        menuOpenDuringCall = menuOpenDuringCall || (button->menu() && button->menu()->isVisible());
    }
    QMenu *open() {
        QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(12, 12));
        QMenu *menu = button->menu();
        // A null menu means the click opened nothing, and the caller has to assert on it.
        // Otherwise the wait lets the popup reach the screen before anything is clicked or
        // measured in it.
        if (menu) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        }
        return menu;
    }
    QAction *entry(QMenu *menu, const QString &title) {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<CollectionRowMenuButton> button;
    QStringList calls;
    bool menuOpenDuringCall = false;
};

TEST_F(CollectionRowMenuButtonTest, OffersEditDuplicateAndDeleteAlwaysEnabledWithoutShortcuts) {
    EXPECT_EQ(button->toolTip(), QStringLiteral("Collection actions"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Collection actions"));
    QMenu *menu = open();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction *action : menu->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->isSeparator())
            continue;
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    EXPECT_EQ(entries, (QStringList{"Edit", "Duplicate", "-", "Delete"}));
    // Just below the button, wherever on the screen the button is.
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height() + 4)));
    menu->close();
}

TEST_F(CollectionRowMenuButtonTest, AChosenEntryRunsOnceAfterTheMenuHasClosed) {
    const struct {
        const char *entry;
        const char *call;
    } cases[] = {{"Edit", "edit"}, {"Duplicate", "duplicate"}, {"Delete", "delete"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        calls.clear();
        QMenu *menu = open();
        ASSERT_NE(menu, nullptr);
        QAction *action = entry(menu, QString::fromLatin1(c.entry));
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // Nothing runs inside the menu's own handling.
        EXPECT_TRUE(calls.isEmpty());
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_FALSE(menuOpenDuringCall);
        // A second delivery of the same choice would arrive during this wait and raise the count
        // to 2.
        QTest::qWait(10);
        EXPECT_EQ(calls.size(), 1);
    }
}

TEST_F(CollectionRowMenuButtonTest, DismissingTheMenuRunsNothing) {
    QMenu *menu = open();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Escape);
    // An immediate check would miss a callback that is still queued, so the event loop runs for a
    // moment first.
    QTest::qWait(10);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(CollectionRowMenuButtonTest, ADisabledButtonOpensNothing) {
    button->setEnabled(false);
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(button->menu(), nullptr);
}

} // namespace
