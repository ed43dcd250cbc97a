/*
 * Drives a real top bar widget through setValues(), mouse clicks and menu actions, then reads back
 * its texts, visibility, geometry and fades. The bar's handlers append to lists in the fixture, so
 * a test sees both what the bar told its owner and in which order. Values are set before anything
 * is clicked, since they decide which row, which buttons and which titles exist. The last test
 * steps animations by hand instead of waiting for real time.
 */
#include "dashboard/DashboardTopbar.h"
#include "dashboard/DashboardUpdateButton.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemedTextLine.h"

#include <QMenu>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Member order matters: the bar is declared last because it takes the clock's address and its
// handlers write to the lists. It is therefore built after them and destroyed before them.
class DashboardTopbarTest : public ::testing::Test {
protected:
    // The width of 760 is what the update button's right edge is measured against later. The bar
    // must be shown because isVisible() is false for any child of a hidden window.
    void SetUp() override {
        bar.resize(760, DashboardTopbar::height);
        bar.show();
    }
    // The event goes straight to the button, but a disabled button ignores it, so a click that
    // leaves no record shows that the button was off.
    static void click(QAbstractButton *button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    SharedDesktopAppearanceGuard appearance;
    FakeClock clock;
    QList<DashboardSortOption> sorts;
    QList<bool> editing;
    // One word per handler that takes no argument, in the order they ran.
    QStringList calls;
    DashboardTopbar bar{{.setSortOption = [this](DashboardSortOption o) { sorts.append(o); },
                         .setEditing = [this](bool e) { editing.append(e); },
                         .onToggleSelectAll = [this] { calls.append(QStringLiteral("toggle")); },
                         .onManageCollections = [this] { calls.append(QStringLiteral("manage")); },
                         .onPinSelected = [this] { calls.append(QStringLiteral("pin")); },
                         .onUnpinSelected = [this] { calls.append(QStringLiteral("unpin")); },
                         .onDeleteSelected = [this] { calls.append(QStringLiteral("delete")); },
                         .onUpdate = [this] { calls.append(QStringLiteral("update")); }},
                        nullptr,
                        &clock};
};

// Covers both directions: the option passed in decides the button title and the checked action,
// and a triggered action reaches the owner as the new option.
TEST_F(DashboardTopbarTest, TheSortMenuChecksTheCurrentOptionAndWritesTheChoice) {
    bar.setValues(
        {.title = QStringLiteral("All"), .itemCount = 1, .sortOption = DashboardSortOption::oldest});
    EXPECT_EQ(bar.titleLine()->text(), QStringLiteral("All"));
    EXPECT_EQ(bar.countLine()->text(), QStringLiteral("1 item"));
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by: Oldest First"));
    EXPECT_EQ(bar.sortButton()->glyphName(), QStringLiteral("chevron.right"));

    const QList<QAction *> actions = bar.sortMenu()->actions();
    // Stops the test here on a wrong size, because at(1) and at(2) below must not index past the
    // end of the list.
    ASSERT_EQ(actions.size(), 4);
    QStringList titles;
    int checked = 0;
    for (QAction *action : actions) {
        titles.append(action->text());
        checked += action->isChecked() ? 1 : 0;
    }
    // The expected order is newest, oldest, largest, smallest. If the number of sort options
    // changes, the expected list becomes empty and the comparison fails, so a new option cannot go
    // unnoticed.
    EXPECT_EQ(titles, DashboardSortOptions::allCases().size() == 4
                          ? QStringList({DashboardSortOptions::rawValue(DashboardSortOption::newest),
                                         DashboardSortOptions::rawValue(DashboardSortOption::oldest),
                                         DashboardSortOptions::rawValue(DashboardSortOption::largest),
                                         DashboardSortOptions::rawValue(DashboardSortOption::smallest)})
                          : QStringList());
    // Together these two lines show that the action at index 1, oldest, is checked and that no
    // other is.
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(actions.at(1)->isChecked());

    // Index 2 is largest. The test does not pass the choice back through setValues(), yet the
    // title and the check mark move, so the bar takes over the new option by itself.
    bar.sortMenu()->actions().at(2)->trigger();
    EXPECT_EQ(sorts, QList<DashboardSortOption>{DashboardSortOption::largest});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by: Largest First"));
    EXPECT_TRUE(bar.sortMenu()->actions().at(2)->isChecked());
    EXPECT_FALSE(bar.sortMenu()->actions().at(1)->isChecked());
    // Choosing the current option again writes the same value.
    bar.sortMenu()->actions().at(2)->trigger();
    EXPECT_EQ(sorts,
              (QList<DashboardSortOption>{DashboardSortOption::largest, DashboardSortOption::largest}));
}

// Neither click is followed by setValues(): the bar swaps its rows on its own and reports true,
// then false. The single entry after the first click also shows that setValues() did not report an
// editing change.
TEST_F(DashboardTopbarTest, EditAndDoneSwitchTheRowAndTellTheOwner) {
    bar.setValues({.title = QStringLiteral("All"), .itemCount = 4});
    EXPECT_TRUE(bar.normalRow()->isVisible());
    EXPECT_FALSE(bar.editRow()->isVisible());
    EXPECT_TRUE(bar.editButton()->ghostStyle().has_value());
    click(bar.editButton());
    EXPECT_EQ(editing, QList<bool>{true});
    EXPECT_TRUE(bar.editRow()->isVisible());
    EXPECT_FALSE(bar.normalRow()->isVisible());
    click(bar.doneButton());
    EXPECT_EQ(editing, (QList<bool>{true, false}));
    EXPECT_TRUE(bar.normalRow()->isVisible());
}

// The button exists only while the values carry an update, and the accessor returns null
// otherwise. A pointer to it must not be kept across a setValues() call that clears the update.
TEST_F(DashboardTopbarTest, TheUpdateButtonFollowsEditOnlyWhileAnUpdateIsKnown) {
    DashboardTopbar::Values values{.title = QStringLiteral("All"), .itemCount = 4};
    bar.setValues(values);
    EXPECT_EQ(bar.updateButton(), nullptr);
    values.availableUpdate = AvailableAppUpdate{QStringLiteral("2.4"), QStringLiteral("310")};
    bar.setValues(values);
    ASSERT_NE(bar.updateButton(), nullptr);
    EXPECT_TRUE(bar.updateButton()->isVisible());
    // QRect::right() is the last pixel inside the rectangle, so a left edge greater than it means
    // the two buttons do not overlap.
    EXPECT_GT(bar.updateButton()->geometry().left(), bar.editButton()->geometry().right());
    EXPECT_LE(bar.updateButton()->geometry().right(), 760 - DashboardTopbar::horizontalPadding);
    click(bar.updateButton());
    EXPECT_EQ(calls, QStringList{QStringLiteral("update")});
    values.availableUpdate.reset();
    bar.setValues(values);
    EXPECT_EQ(bar.updateButton(), nullptr);
}

// All three selected items are pinned, so pin is the one disabled button among the five clicked.
// The clicks run from toggle to delete, and the record must hold the other four in that order with
// "pin" left out.
TEST_F(DashboardTopbarTest, TheEditRowActsOnlyThroughEnabledButtons) {
    bar.setValues({.title = QStringLiteral("Links"),
                   .itemCount = 5,
                   .isEditing = true,
                   .selectedCount = 3,
                   .selectedPinnedCount = 3,
                   .isFiltering = true});
    EXPECT_EQ(bar.selectToggle()->text(), QStringLiteral("Select All"));
    EXPECT_EQ(bar.selectToggle()->glyphName(), QStringLiteral("SelectAllEmpty"));
    EXPECT_TRUE(bar.selectToggle()->isIconOnly());
    EXPECT_EQ(bar.manageCollectionsButton()->accessibleName(), QStringLiteral("Manage Collections"));
    EXPECT_EQ(bar.deleteButton()->text(), QStringLiteral("Delete 3"));
    EXPECT_EQ(bar.selectionLine()->text(), QStringLiteral("3 selected"));
    EXPECT_EQ(bar.selectionLine()->toolTip(),
              QStringLiteral("Links \u00B7 3 of 5 selected in search results"));
    EXPECT_FALSE(bar.pinButton()->isEnabled()) << "every selected item is pinned";

    // The casts give the braced list a single element type, which a range-for over such a list
    // needs.
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(bar.selectToggle()),
          static_cast<QAbstractButton *>(bar.manageCollectionsButton()),
          static_cast<QAbstractButton *>(bar.pinButton()), static_cast<QAbstractButton *>(bar.unpinButton()),
          static_cast<QAbstractButton *>(bar.deleteButton())})
        click(button);
    EXPECT_EQ(calls, QStringList({QStringLiteral("toggle"), QStringLiteral("manage"), QStringLiteral("unpin"),
                                  QStringLiteral("delete")}));

    // The buttons stay in order without overlapping, the selection text before them.
    const QList<QWidget *> row{bar.selectToggle(), bar.selectionLine(), bar.manageCollectionsButton(),
                               bar.pinButton(),    bar.unpinButton(),   bar.deleteButton(),
                               bar.doneButton()};
    for (qsizetype i = 1; i < row.size(); ++i)
        EXPECT_LT(row.at(i - 1)->geometry().left(), row.at(i)->geometry().left()) << i;
    // The loop above compares left edges only and would accept a selection text that runs under
    // the buttons; this checks its right edge as well.
    EXPECT_LE(bar.selectionLine()->geometry().right(), bar.manageCollectionsButton()->geometry().left());
}

TEST_F(DashboardTopbarTest, ATitleThatLooksLikeMarkupIsShownAsWritten) {
    bar.setValues(
        {.title = QStringLiteral("<b>Work</b>"), .itemCount = 2, .isEditing = true, .selectedCount = 1});
    // The accessible name is plain text, so the title appears in it with its angle brackets and no
    // escaping.
    EXPECT_EQ(bar.selectionLine()->accessibleName(), QStringLiteral("<b>Work</b>, 1 of 2 selected"));
    // Qt shows a tooltip that looks like rich text as HTML, so the title must be escaped in it.
    // Rendering the tooltip through a document gives the text a user would see: an unescaped title
    // would come out as "Work", without its tags.
    QTextDocument tooltip;
    tooltip.setHtml(bar.selectionLine()->toolTip());
    EXPECT_EQ(tooltip.toPlainText(), QStringLiteral("<b>Work</b> \u00B7 1 of 2 selected"));
}

// At 520 pixels the full title cannot fit. The title line has to shrink, so that the count, the
// sort button and the edit button follow it from left to right without overlapping.
TEST_F(DashboardTopbarTest, ALongTitleGivesWayToTheSortMenu) {
    bar.resize(520, DashboardTopbar::height);
    bar.setValues({.title = QStringLiteral("A collection with a very long name indeed, longer than the bar"),
                   .itemCount = 12});
    EXPECT_LT(bar.titleLine()->geometry().right(), bar.countLine()->geometry().left());
    EXPECT_LT(bar.sortButton()->geometry().right(), bar.editButton()->geometry().left());
    EXPECT_GE(bar.sortButton()->geometry().left(), bar.countLine()->geometry().right());
}

} // namespace

namespace {

// A progress of 1 means no fade is under way, and 0 means one has just begun. Title and count fade
// separately, so each is checked when only the other changes.
TEST_F(DashboardTopbarTest, ANewTitleOrCountCrossFadesUnlessMotionIsReduced) {
    ManualAnimationDriver animations;
    bar.setValues({.title = QStringLiteral("All"), .itemCount = 3});
    EXPECT_EQ(bar.titleFadeProgress(), 1) << "the first title just appears";
    // Lets the count's first fade finish; otherwise its progress below could be left over from
    // this change and would say nothing about the next one.
    animations.advanceBy(std::chrono::milliseconds(200)); // the count's change from "0 items"
    bar.setValues({.title = QStringLiteral("Links"), .itemCount = 3});
    EXPECT_EQ(bar.titleFadeProgress(), 0);
    EXPECT_EQ(bar.countFadeProgress(), 1) << "the count did not change";
    animations.advanceBy(std::chrono::milliseconds(90));
    // A wide range instead of an exact value, so the check does not depend on the easing curve.
    // After 210 ms in all the fade must be over.
    EXPECT_GT(bar.titleFadeProgress(), 0.2);
    EXPECT_LT(bar.titleFadeProgress(), 0.8);
    animations.advanceBy(std::chrono::milliseconds(120));
    EXPECT_EQ(bar.titleFadeProgress(), 1);

    // The count goes from 3 to 4 with no time advanced, so a progress of 1 shows that the new text
    // was put in place without a fade.
    appearance.desktop.setReduceMotion(true);
    bar.setValues({.title = QStringLiteral("Links"), .itemCount = 4});
    EXPECT_EQ(bar.countFadeProgress(), 1);
    EXPECT_EQ(bar.countLine()->text(), QStringLiteral("4 items"));
}

} // namespace
