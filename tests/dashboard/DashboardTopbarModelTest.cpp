/*
 * Checks the wording and enabled states the dashboard's top bar takes from a plain value object,
 * with no widget involved. Each model is built from a title, three counts and a filtering flag
 * plus a locale, and is then asked for its texts and flags, so the tests share no state and need
 * no order of calls. Tables of counts probe the edges: none, one, all, and numbers large enough
 * for digit grouping. The last test covers the separate message helper that puts a count before a
 * verb.
 */
#include "dashboard/DashboardTopbarModel.h"
#include "dashboard/DashboardMessages.h"

#include <gtest/gtest.h>

namespace {

using Values = DashboardTopbarModel::Values;

// The US English locale is fixed here so that "12,345" does not depend on the machine's settings.
// `pinned` counts pinned items among the selected ones, not among all items.
DashboardTopbarModel model(qsizetype items, qsizetype selected, qsizetype pinned, bool filtering = false) {
    return DashboardTopbarModel(Values{QStringLiteral("Work"), items, selected, pinned, filtering},
                                QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(DashboardTopbarModelTest, CountsItemsWithTheRightWordAndNeverMentionsTheSearch) {
    const struct {
        qsizetype count;
        const char *expected;
    } cases[] = {{0, "0 items"}, {1, "1 item"}, {2, "2 items"}, {12345, "12,345 items"}};
    for (const auto &c : cases) {
        EXPECT_EQ(model(c.count, 0, 0).countText(), QString::fromUtf8(c.expected));
        // The same count with filtering on must give the same text; a search shows up in the
        // selection descriptions instead.
        EXPECT_EQ(model(c.count, 0, 0, true).countText(), QString::fromUtf8(c.expected));
    }
}

// The rows bear out these rules: pin needs a selected item that is not pinned (3 selected, 2
// pinned), unpin needs a pinned one, and the toggle reads "Deselect All" once selected equals
// items. At 0 of 0 the counts are equal too, yet the title stays "Select All" and the toggle is
// off.
TEST(DashboardTopbarModelTest, TheEditRowsTitlesAndEnabledStates) {
    const struct {
        qsizetype items, selected, pinned;
        const char *toggleTitle, *toggleGlyph, *deleteTitle;
        bool toggle, manage, pin, unpin, remove;
    } cases[] = {
        // No items: everything off, "Select All" with the empty glyph.
        {0, 0, 0, "Select All", "SelectAllEmpty", "Delete", false, false, false, false, false},
        // Items but nothing selected.
        {5, 0, 0, "Select All", "SelectAllEmpty", "Delete", true, false, false, false, false},
        // Three selected, two pinned: both pin and unpin.
        {5, 3, 2, "Select All", "SelectAllEmpty", "Delete 3", true, true, true, true, true},
        // All three selected pinned: pin off.
        {5, 3, 3, "Select All", "SelectAllEmpty", "Delete 3", true, true, false, true, true},
        // None pinned: unpin off.
        {5, 3, 0, "Select All", "SelectAllEmpty", "Delete 3", true, true, true, false, true},
        // Everything selected.
        {5, 5, 1, "Deselect All", "SelectAll", "Delete 5", true, true, true, true, true},
        // 250 shown, all selected, with the locale's grouping for large counts.
        {250, 250, 0, "Deselect All", "SelectAll", "Delete 250", true, true, true, false, true},
        {4000, 1234, 0, "Select All", "SelectAllEmpty", "Delete 1,234", true, true, true, false, true},
    };
    for (const auto &c : cases) {
        const DashboardTopbarModel m = model(c.items, c.selected, c.pinned);
        // Names the failing row as items/selected/pinned, for example "5/3/2", since the
        // expectations run in a loop.
        const std::string label =
            std::to_string(c.items) + "/" + std::to_string(c.selected) + "/" + std::to_string(c.pinned);
        EXPECT_EQ(m.selectToggleTitle(), QString::fromUtf8(c.toggleTitle)) << label;
        EXPECT_EQ(m.selectToggleGlyph(), QString::fromUtf8(c.toggleGlyph)) << label;
        EXPECT_EQ(m.deleteTitle(), QString::fromUtf8(c.deleteTitle)) << label;
        EXPECT_EQ(m.isSelectToggleEnabled(), c.toggle) << label;
        EXPECT_EQ(m.isManageCollectionsEnabled(), c.manage) << label;
        EXPECT_EQ(m.isPinEnabled(), c.pin) << label;
        EXPECT_EQ(m.isUnpinEnabled(), c.unpin) << label;
        EXPECT_EQ(m.isDeleteEnabled(), c.remove) << label;
    }
}

// A search changes the tooltip and the accessible label but not the short text. The tooltip sets
// the title off with a middle dot, the accessible label with a comma.
TEST(DashboardTopbarModelTest, TheSelectionTextAndItsDescriptionsMentionASearch) {
    const DashboardTopbarModel plain = model(12, 3, 0);
    EXPECT_EQ(plain.selectionText(), QStringLiteral("3 selected"));
    EXPECT_EQ(plain.selectionToolTip(), QStringLiteral("Work \u00B7 3 of 12 selected"));
    EXPECT_EQ(plain.selectionAccessibleLabel(), QStringLiteral("Work, 3 of 12 selected"));

    const DashboardTopbarModel searching = model(12, 3, 0, true);
    EXPECT_EQ(searching.selectionText(), QStringLiteral("3 selected"));
    EXPECT_EQ(searching.selectionToolTip(), QStringLiteral("Work \u00B7 3 of 12 selected in search results"));
    EXPECT_EQ(searching.selectionAccessibleLabel(),
              QStringLiteral("Work, 3 of 12 selected in search results"));

    // A title that looks like a placeholder is shown as it is.
    const DashboardTopbarModel odd(Values{QStringLiteral("%2 notes"), 2, 1, 0, false}, QLocale::c());
    // With chained arg() calls, a "%2" inside the title could be taken for the next placeholder
    // and swallow a count; the title has to come through untouched.
    EXPECT_EQ(odd.selectionToolTip(), QStringLiteral("%2 notes \u00B7 1 of 2 selected"));
    EXPECT_EQ(DashboardTopbarModel::sortMenuTitle(QStringLiteral("Oldest First")),
              QStringLiteral("Sort by: Oldest First"));
}

// Only a count of 1 takes "item"; 0 takes the plural. The verb is appended as given, and 12000
// stays ungrouped here, unlike the model's "Delete 1,234".
TEST(DashboardCountedMessageTest, CountWordAndVerb) {
    const struct {
        qsizetype count;
        const char *verb;
        const char *expected;
    } cases[] = {
        {1, "deleted", "1 item deleted"},    {3, "deleted", "3 items deleted"},
        {3, "restored", "3 items restored"}, {1, "restored", "1 item restored"},
        {2, "pinned", "2 items pinned"},     {1, "unpinned", "1 item unpinned"},
        {0, "pinned", "0 items pinned"},     {12000, "deleted", "12000 items deleted"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DashboardMessages::counted(c.count, QString::fromUtf8(c.verb)),
                  QString::fromUtf8(c.expected));
}

} // namespace
