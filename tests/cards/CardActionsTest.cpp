// The card's menu entries and the actions behind them, apart from any window.

#include "cards/CardActions.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardMenuButton.h"
#include "cards/CardMenuModel.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Action = CardMenuModel::Action;

// Takes a fresh id on each call, so two items with equal text still differ. The text is optional
// because an item without text and one with empty text are different inputs.
ItemPtr makeActionItem(const QString &type, const std::optional<QString> &text) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = type,
                         .textContent = text,
                         .timestamp = QDateTime::currentDateTimeUtc()});
}

// Writes a separator as "-" whatever title it carries, so a single list comparison checks the
// labels, their order and the place of the separator.
QStringList titles(const QList<CardMenuModel::Entry> &entries) {
    QStringList result;
    for (const auto &entry : entries)
        result << (entry.action == Action::separator ? QStringLiteral("-") : entry.title);
    return result;
}

// Walks the 16 combinations of the four flags and builds the expected menu in display order. With
// only textual and link set, that is Copy, Open in Browser, Copy as Plain Text, Append to Previous
// Text Item, Manage Collections, Pin, "-", Delete.
TEST(CardMenuModelTest, EntriesOverPinnedTextualPreviousAndLink) {
    for (bool pinned : {false, true})
        for (bool textual : {false, true})
            for (bool previous : {false, true})
                for (bool link : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "pinned " << pinned << " textual " << textual
                                                    << " previous " << previous << " link " << link);
                    const auto entries = CardMenuModel::entries({pinned, textual, previous, link});
                    QStringList expected{QStringLiteral("Copy")};
                    if (link)
                        expected << QStringLiteral("Open in Browser");
                    // Only the textual flag decides whether the append entry is listed; the
                    // previous flag leaves the list as it is and shows in the entry's enabled
                    // state below.
                    if (textual)
                        expected << QStringLiteral("Copy as Plain Text")
                                 << QStringLiteral("Append to Previous Text Item");
                    expected << QStringLiteral("Manage Collections")
                             << (pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"))
                             << QStringLiteral("-") << QStringLiteral("Delete");
                    EXPECT_EQ(titles(entries), expected);
                    for (const auto &entry : entries) {
                        // Without a previous item the entry stays in the menu but is disabled. The
                        // else branch covers the separator too, which is expected to count as
                        // enabled.
                        if (entry.action == Action::appendToPreviousTextItem)
                            EXPECT_EQ(entry.enabled, previous);
                        else
                            EXPECT_TRUE(entry.enabled);
                        if (entry.action == Action::togglePin) {
                            EXPECT_EQ(entry.iconName,
                                      pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
                        }
                        EXPECT_EQ(entry.destructive, entry.action == Action::deleteItem);
                        // An equality rather than a one-way check: the three named actions must be
                        // deferred and the remaining entries, separator included, must not be.
                        EXPECT_EQ(entry.deferred, entry.action == Action::manageCollections ||
                                                      entry.action == Action::togglePin ||
                                                      entry.action == Action::deleteItem);
                    }
                }
}

// Textual, previous and link are set to get the longest menu. It is an unpinned one, so the
// "Unpin" glyph does not occur in it and is looked up separately after the loop.
TEST(CardMenuModelTest, EveryIconIsOneOfOurGlyphs) {
    for (const auto &entry : CardMenuModel::entries({false, true, true, true})) {
        if (entry.action != Action::separator) {
            EXPECT_FALSE(CardMenuButton::menuImage(entry.iconName, Qt::black).isNull())
                << entry.iconName.toStdString();
        }
    }
    EXPECT_FALSE(CardMenuButton::menuImage(QStringLiteral("Unpin"), Qt::black).isNull());
    // An unknown name must give a null image; otherwise the checks above would pass for a missing
    // glyph as well.
    EXPECT_TRUE(CardMenuButton::menuImage(QStringLiteral("NoSuchGlyph"), Qt::black).isNull());
    // The offset is 0 across and the button's height plus 4 down: 16 gives 20 and 40 gives 44. The
    // width, 16 or 30, has no part in it.
    EXPECT_EQ(CardMenuButton::popupOffset(QSizeF(16, 16)), QPointF(0, 20));
    EXPECT_EQ(CardMenuButton::popupOffset(QSizeF(30, 40)), QPointF(0, 44));
}

// Textual without previous is the combination that yields a disabled append entry, and that entry
// is handed straight to run, as if the menu had let it through.
TEST(CardMenuModelTest, DisabledEntryDoesNothingEvenWhenRun) {
    int runs = 0;
    const auto entries = CardMenuModel::entries({false, true, false, false});
    for (const auto &entry : entries)
        if (entry.action == Action::appendToPreviousTextItem)
            CardMenuButton::run(entry, [&](Action) { ++runs; });
    // Delivers what has been posted to the event loop, so an action that was merely put off would
    // be counted too.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 0);
}

// Members are constructed in the order they are declared, and each of manager, writer and actions
// takes earlier ones as arguments, so the order must be kept.
class CardActionsTest : public ::testing::Test {
protected:
    FakePasteboard pasteboard;
    FakeNotificationCenter center;
    FakeClock clock;
    ToastWindowManager manager{center, clock};
    PasteboardWriter writer{pasteboard, manager, clock};
    QList<QUrl> opened;
    bool openSucceeds = true;
    // Takes the place of the desktop: it records the address and answers with openSucceeds, read
    // at the time of the call, so a test can switch from success to failure midway.
    CardActions actions{writer, [this](const QUrl &url) {
                            opened.append(url);
                            return openSucceeds;
                        }};
    KestrovaCardCallbacks callbacks;
};

// Covers both routes of an append. While onAppendToPreviousText is unset, the action joins the
// texts itself and reports the appended item through onDelete; once it is set, the action only
// asks the owner.
TEST_F(CardActionsTest, AppendsLocallyThenDeletesOrLeavesItToTheOwner) {
    const ItemPtr previous = makeActionItem("text", QStringLiteral("first"));
    const ItemPtr item = makeActionItem("text", QStringLiteral("  second \n"));
    QList<ItemPtr> deleted;
    callbacks.onDelete = [&](const ItemPtr &i) { deleted.append(i); };

    actions.appendToPreviousTextItem(item, previous, callbacks);
    // The appended text loses its surrounding white space and follows after a blank line: "first"
    // and "  second \n" become "first\n\nsecond".
    EXPECT_EQ(previous->textContent(), QStringLiteral("first\n\nsecond"));
    EXPECT_EQ(deleted, QList<ItemPtr>{item});

    QList<std::pair<ItemPtr, ItemPtr>> asked;
    callbacks.onAppendToPreviousText = [&](const ItemPtr &i, const ItemPtr &p) { asked.append({i, p}); };
    const ItemPtr other = makeActionItem("code", QStringLiteral("third"));
    actions.appendToPreviousTextItem(other, previous, callbacks);
    // An ASSERT, since the next lines read asked[0] and must not run on an empty list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, other);
    EXPECT_EQ(asked[0].second, previous);
    // With the owner asked, the previous text is unchanged and the deleted list still holds just
    // the item from the first append.
    EXPECT_EQ(previous->textContent(), QStringLiteral("first\n\nsecond"));
    EXPECT_EQ(deleted.size(), 1);
}

TEST_F(CardActionsTest, AppendDoesNothingWithoutTargetTextOrOntoItself) {
    // Both callbacks raise the same counter, so an unwanted append shows up whether it is handed
    // to the owner or ends in a delete.
    int reports = 0;
    callbacks.onDelete = [&](const ItemPtr &) { ++reports; };
    callbacks.onAppendToPreviousText = [&](const ItemPtr &, const ItemPtr &) { ++reports; };
    const ItemPtr item = makeActionItem("text", QStringLiteral("only"));
    // Three different refusals: no target, an image without text, and a text item whose text is
    // absent.
    actions.appendToPreviousTextItem(item, nullptr, callbacks);
    actions.appendToPreviousTextItem(makeActionItem("image", std::nullopt), item, callbacks);
    actions.appendToPreviousTextItem(makeActionItem("text", std::nullopt), item, callbacks);
    // Appending an item to itself and then deleting it would lose it.
    actions.appendToPreviousTextItem(item, item, callbacks);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(item->textContent(), QStringLiteral("only"));
    EXPECT_FALSE(CardActions::canAppend(*item, item));
    // A different text item is accepted as target, so the refusal above comes from the target
    // being the item itself.
    EXPECT_TRUE(CardActions::canAppend(*item, makeActionItem("text", QStringLiteral("other"))));
}

TEST_F(CardActionsTest, OpenInBrowserReportsOnlyFailures) {
    int failures = 0;
    callbacks.onOpenInBrowserFailed = [&](const ItemPtr &) { ++failures; };
    actions.openInBrowser(makeActionItem("link", QStringLiteral(" https://example.org/a \n")), callbacks);
    // The white space around the stored link is removed before the address is made, and a
    // successful opening reports nothing.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
    EXPECT_EQ(failures, 0);

    openSucceeds = false;
    actions.openInBrowser(makeActionItem("link", QStringLiteral("https://example.org/b")), callbacks);
    EXPECT_EQ(failures, 1);
    // No address to open: nothing is asked of the desktop.
    actions.openInBrowser(makeActionItem("link", QStringLiteral("file:///etc/passwd")), callbacks);
    actions.openInBrowser(makeActionItem("text", QStringLiteral("https://example.org")), callbacks);
    // One failure comes from the opener's refusal, one from the file scheme and one from an item
    // that is not a link although its text is a web address.
    EXPECT_EQ(failures, 3);
    // Only "/a" and "/b" reached the opener; the refused "/b" counts because the address is
    // recorded before the answer is given.
    EXPECT_EQ(opened.size(), 2);
}

// The static call gets nothing but the item, neither writer nor callbacks. Two calls bring the
// item back to its unpinned start.
TEST_F(CardActionsTest, TogglePinFlipsWithoutSaving) {
    const ItemPtr item = makeActionItem("text", QStringLiteral("x"));
    CardActions::togglePin(*item);
    EXPECT_TRUE(item->isPinned());
    CardActions::togglePin(*item);
    EXPECT_FALSE(item->isPinned());
}

} // namespace
