/*
 * Checks the search index against plain rule functions run over the same items. Each test saves
 * items through a store's context, builds an index on that context and calls prepare(), mostly
 * waiting for the read to finish, and then compares persistent keys. lowercasedMatches is held to
 * ascending key order, newestFoldedMatches to a capped list with the newest first. Both answers
 * nest twice: the outer optional is empty while the index cannot answer, and the inner store
 * result tests false when it holds no keys, so both are checked before the double dereference.
 */
#include "model/ItemSearchIndex.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/AttributeCodec.h"
#include "support/TestStore.h"

#include <QRandomGenerator>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The caller picks the time in seconds, so a test decides which item counts as newer. Passing
// std::nullopt for app gives an item without a source app.
ItemPtr makeItem(const QString &text, qint64 seconds,
                 const std::optional<QString> &app = QStringLiteral("Editor"),
                 const QString &type = QStringLiteral("text")) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = type,
                         .textContent = text,
                         .sourceApp = app,
                         .timestamp = testTime(seconds)});
}

// The two rules as plain functions over the items (the windows' own reference rules).
bool dashboardMatch(const Item &item, const QString &lowered) {
    // The needle must already be lower-cased, as only the fields are lowered here. Fields are
    // tested one by one, so no match can span two of them, and the content type takes part: the
    // needle "text" matches each item of the default type.
    for (const std::optional<QString> &field :
         {item.textContent(), item.sourceApp(), item.note(), item.extractedText(),
          std::optional<QString>(item.contentType())}) {
        // Lower-casing is not case folding: ς and σ stay different here, while the
        // case-insensitive comparison in panelMatch treats them as equal. The index has to
        // reproduce both behaviours.
        if (field && field->toLower().contains(lowered))
            return true;
    }
    return false;
}

// Takes the needle as typed and leaves the case to Qt's folding. Notes, extracted text and content
// type do not count for this rule.
bool panelMatch(const Item &item, const QString &needle) {
    const auto text = item.textContent();
    const auto app = item.sourceApp();
    return (text && text->contains(needle, Qt::CaseInsensitive)) ||
           (app && app->contains(needle, Qt::CaseInsensitive));
}

// Texts whose cut (a budget of 12 bytes here) falls before, inside and after what the needles
// look for, and characters whose lower-casing and case folding differ.
const QStringList corpus{
    QStringLiteral("short"),
    QStringLiteral("Hello World, this text goes on well past the budget and ends with ZEBRA"),
    QStringLiteral("0123456789abSTRADDLE the cut"),
    QStringLiteral("ΟΔΟΣ and the final sigma ς comes far later: οδος"),
    QStringLiteral("µ micro sign, far from the start the Greek mu μ"),
    QStringLiteral("İSTANBUL, later istanbul and TAXİ"),
    QStringLiteral("Kelvin \u212a sign and a long s \u017f and Straße, GROẞE"),
    QStringLiteral("emoji 😀 after some padding text 😀 again"),
    QStringLiteral("xq"),
    QString(300, QLatin1Char('x')) + QStringLiteral("needle at the very end"),
};

// Raw UTF-8, turned into QString with fromUtf8 by the loop. "ld, t" crosses the 12-byte cut of
// "Hello World, this": it covers bytes 9 to 13. "straddle" starts exactly at byte 12 of its text,
// "xneedle" joins a long run to its ending, and "editor" can only come from the source app. Single
// characters and needles without a match are included on purpose, since both must still get an
// answer.
const char *const needles[] = {
    "e",
    "E",
    "z",
    "q",
    "😀",
    "ß",
    "ss",
    "zebra",
    "ZEBRA",
    "ra",
    "dle",
    "straddle",
    "the cut",
    "end",
    "ς",
    "σ",
    "οδος",
    "οδοσ",
    "µ",
    "μ",
    "İ",
    "i̇",
    "istanbul",
    "taxi",
    "k",
    "\u212a",
    "s",
    "\u017f",
    "ẞ",
    "große",
    "xx",
    "xxxxx",
    "xneedle",
    "needle at",
    "editor",
    "text",
    "TEXT",
    "note",
    " ",
    "ld, t",
    "nothing here",
    "x-ray",
    "w",
};

// Runs each rule test once per store kind, with a budget small enough that most corpus texts are
// cut.
class ItemSearchIndexRulesTest : public ::testing::TestWithParam<TestStore::Kind> {
protected:
    void SetUp() override {
        store = std::make_unique<TestStore>(GetParam());
        for (int i = 0; i < corpus.size(); ++i) {
            // Items 0, 3, 6 and 9 come from "Editor", the others from a Greek name holding both σ
            // and ς, so the sigma needles are tried on the source app as well as on the text.
            ItemPtr item = makeItem(corpus[i], i,
                                    i % 3 == 0 ? std::optional<QString>(QStringLiteral("Editor"))
                                               : std::optional<QString>(QStringLiteral("Σίσυφος")));
            if (i == 4)
                item->setNote(QStringLiteral("A NOTE that is long enough to be cut somewhere"));
            items.append(item);
            context().insert(item);
        }
        // save() returns something that tests true on failure, hence ASSERT_FALSE. A fatal failure
        // in SetUp keeps the test body from running on a half-built fixture.
        ASSERT_FALSE(context().save());
        index = std::make_unique<ItemSearchIndex>(context());
        // Every text past 12 bytes cut, whatever its summaries cost.
        index->setBudget(12, 0);
        index->prepare();
        ASSERT_TRUE(index->waitUntilReady(std::chrono::seconds(30)));
    }
    ModelContext &context() { return store->context(); }

    // Compares both answers with the rules for each needle. It returns void because the ASSERT
    // macros need that; a failed one leaves this function only, and the calling test goes on.
    void expectRules() {
        for (const char *raw : needles) {
            const QString needle = QString::fromUtf8(raw);
            SCOPED_TRACE(raw);
            QVector<qint64> expected;
            for (const ItemPtr &item : std::as_const(items)) {
                if (item->state() != PersistentModel::State::Removed &&
                    dashboardMatch(*item, needle.toLower()))
                    expected.append(item->persistentKey());
            }
            // The expected keys were gathered in list order, while the index is held to ascending
            // keys.
            std::sort(expected.begin(), expected.end());
            const auto lowered = index->lowercasedMatches(needle.toLower());
            ASSERT_TRUE(lowered && *lowered);
            EXPECT_EQ(**lowered, expected);

            QList<ItemPtr> newest = items;
            // The fixture's times are all distinct (0 to 9, then 100 for the added item), so the
            // order never hangs on how ties are broken.
            std::stable_sort(newest.begin(), newest.end(), [](const ItemPtr &a, const ItemPtr &b) {
                return a->timestamp() > b->timestamp();
            });
            QVector<qint64> panel;
            for (const ItemPtr &item : std::as_const(newest)) {
                // The cap of 4 must equal the limit passed to newestFoldedMatches below. It is
                // applied after the match, so older items fill the places of newer ones that do
                // not match.
                if (item->state() != PersistentModel::State::Removed && panelMatch(*item, needle) &&
                    panel.size() < 4)
                    panel.append(item->persistentKey());
            }
            const auto folded = index->newestFoldedMatches(needle, 4);
            ASSERT_TRUE(folded && *folded);
            EXPECT_EQ(**folded, panel);
        }
    }

    // Declared before the index so that it is destroyed after it: members go in reverse order, and
    // the index is built on this store's context.
    std::unique_ptr<TestStore> store;
    QList<ItemPtr> items;
    std::unique_ptr<ItemSearchIndex> index;
};

TEST_P(ItemSearchIndexRulesTest, AnswersAsTheRulesDoForKeptTextsAndCutOnes) {
    expectRules();
}

TEST_P(ItemSearchIndexRulesTest, FollowsInsertsChangesAndDeletions) {
    // The old ending "ZEBRA" goes with this edit, so the needle "zebra" must now find nothing; a
    // stale copy of the text would show up there.
    items[1]->setTextContent(QStringLiteral("replaced by a new text with a new ending: walrus"));
    // Item 2 now holds "straddle" in its text and its note, yet its key may appear only once.
    items[2]->setNote(QStringLiteral("straddle noted"));
    context().remove(items[5]);
    ItemPtr fresh = makeItem(QStringLiteral("a fresh copy, long enough to be cut: xylophone"), 100);
    context().insert(fresh);
    items.append(fresh);
    ASSERT_FALSE(context().save());
    // The new item was appended at the end, so position 5 is still the removed one. Positions 1
    // and 2 do not move.
    items.removeAt(5);
    // Answered right at once (items not read again yet are checked in the store) and once read.
    expectRules();
    ASSERT_TRUE(index->waitUntilReady(std::chrono::seconds(30)));
    expectRules();
    // The word stands at the very end of the replaced text, far past the 12-byte cut.
    const auto walrus = index->lowercasedMatches(QStringLiteral("walrus"));
    ASSERT_TRUE(walrus && *walrus);
    EXPECT_EQ(**walrus, QVector<qint64>{items[1]->persistentKey()});
}

// The last argument names the runs "Memory" and "File" in place of the default numbers; googletest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Stores, ItemSearchIndexRulesTest,
                         ::testing::Values(TestStore::Kind::Memory, TestStore::Kind::File),
                         [](const auto &info) {
                             return info.param == TestStore::Kind::Memory ? std::string("Memory")
                                                                          : std::string("File");
                         });

TEST(ItemSearchIndexTest, NotReadUntilPreparedAndSetAsideItemsAreLeftOut) {
    TestStore store(TestStore::Kind::File);
    ItemPtr kept = makeItem(QStringLiteral("kept apple"), 1);
    ItemPtr aside = makeItem(QStringLiteral("aside apple"), 2);
    store.context().insert(kept);
    store.context().insert(aside);
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    // Without prepare() the outer optional is empty, which differs from an answer with no matches.
    EXPECT_FALSE(index.lowercasedMatches(QStringLiteral("apple")).has_value());
    EXPECT_FALSE(index.newestFoldedMatches(QStringLiteral("apple"), 9).has_value());
    index.prepare();
    ASSERT_TRUE(index.waitUntilReady(std::chrono::seconds(30)));
    // No wait follows, so an item set aside has to vanish from the very next answer.
    ASSERT_FALSE(store.context().setAsideRows(Item::entityIndex(), {aside->persistentKey()}));
    const auto found = index.lowercasedMatches(QStringLiteral("apple"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, QVector<qint64>{kept->persistentKey()});
    ASSERT_FALSE(store.context().putBackRows(Item::entityIndex(), {aside->persistentKey()}));
    ASSERT_TRUE(index.waitUntilReady(std::chrono::seconds(30)));
    const auto back = index.newestFoldedMatches(QStringLiteral("APPLE"), 9);
    ASSERT_TRUE(back && *back);
    // The item put back has time 2 and the other time 1, so it comes first. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(**back, (QVector<qint64>{aside->persistentKey(), kept->persistentKey()}));
}

// Replacing a long text again and again leaves no growing heap of dead copies behind.
TEST(ItemSearchIndexTest, RepeatedEditsOfLongTextsKeepMemoryBoundedAndAnswersRight) {
    TestStore store;
    ItemPtr item = makeItem(QStringLiteral("first"), 1);
    ItemPtr other = makeItem(QStringLiteral("short other"), 2);
    store.context().insert(item);
    store.context().insert(other);
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    index.setBudget(1024 * 1024);
    index.prepare();
    // As long as the whole budget, so the "roundN " prefix pushes each text past it.
    const QString filler(1024 * 1024, QLatin1Char('a'));
    for (int round = 0; round < 12; ++round) {
        item->setTextContent(QStringLiteral("round%1 ").arg(round) + filler);
        ASSERT_FALSE(store.context().save());
    }
    // Twelve uncompressed copies of 1 MiB each would reach this bound exactly and fail the strict
    // comparison, so replaced copies cannot all be kept.
    EXPECT_LT(index.memoryBytes(), 12 * 1024 * 1024);
    auto keys = [&](const char *query) {
        const auto found = index.lowercasedMatches(QString::fromLatin1(query));
        // The key -1 stands for no answer, so that the check for an empty "round10" result cannot
        // pass just because the query failed.
        return found && *found ? **found : QVector<qint64>{-1};
    };
    EXPECT_EQ(keys("round11"), QVector<qint64>{item->persistentKey()});
    EXPECT_TRUE(keys("round10").isEmpty());
    EXPECT_EQ(keys("other"), QVector<qint64>{other->persistentKey()});
}

// A history large enough for many compressed blocks, scanned by several threads: answers stay those
// of the rules when most of it is deleted (dead blocks dropped, half-dead ones packed again), when
// texts change and when new items gather in a small block of their own.
TEST(ItemSearchIndexTest, ManyBlocksAnswerAsTheRulesDoThroughDeletionsAndEdits) {
    TestStore store(TestStore::Kind::File);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(11);
    const QStringList words{QStringLiteral("Harbour"), QStringLiteral("lantern"), QStringLiteral("quill"),
                            QStringLiteral("meadow"),  QStringLiteral("ÉCLAIR"),  QStringLiteral("copper"),
                            QStringLiteral("Öl"),      QStringLiteral("thistle"), QStringLiteral("ember")};
    QList<ItemPtr> items;
    // About 10 MB of varied text (kept whole), a word of its own every hundredth item.
    for (int i = 0; i < 3000; ++i) {
        QString text;
        while (text.size() < 3300)
            text += words[random.bounded(int(words.size()))] + QString::number(random.bounded(1000)) + u' ';
        // Marks items 7, 107 and so on up to 2907, thirty in all, at a random place in the text.
        if (i % 100 == 7)
            text.insert(random.bounded(int(text.size())), QStringLiteral(" Unique%1Mark ").arg(i));
        items.append(makeItem(text, i));
        store.context().insert(items.last());
    }
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    index.prepare();
    ASSERT_TRUE(index.waitUntilReady(std::chrono::minutes(2)));

    // Already lower-case, because the same string goes to both rules and both index calls. The
    // trailing space in "éclair42 " rules out longer numbers such as 421.
    const char *const queries[] = {"unique7mark", "unique2907mark", "unique", "éclair42 ",     "öl9",
                                   "lantern999",  "not there",      "4",      "meadow12 quill"};
    auto expectRules = [&] {
        for (const char *raw : queries) {
            const QString needle = QString::fromUtf8(raw);
            SCOPED_TRACE(raw);
            QVector<qint64> expected;
            QVector<qint64> newest; // the items are saved oldest first
            for (const ItemPtr &item : std::as_const(items)) {
                if (dashboardMatch(*item, needle))
                    expected.append(item->persistentKey());
                // Prepending gives newest first without a sort, which holds only while the list
                // stays in order of time. The deletions below keep that order, and the items added
                // later have times from 5000 up.
                if (panelMatch(*item, needle))
                    newest.prepend(item->persistentKey());
            }
            std::sort(expected.begin(), expected.end());
            const auto lowered = index.lowercasedMatches(needle);
            ASSERT_TRUE(lowered && *lowered);
            EXPECT_EQ(**lowered, expected);
            const auto folded = index.newestFoldedMatches(needle, 5);
            ASSERT_TRUE(folded && *folded);
            EXPECT_EQ(**folded, newest.mid(0, 5));
        }
    };
    expectRules();

    // Two thirds deleted: the oldest blocks die, the middle ones are two thirds dead, the newest
    // lose a tenth.
    QList<ItemPtr> kept;
    // Items 0 to 999 all go. Of 1000 to 2499 each third stays (1000, 1003 and so on, 500 items),
    // and of 2500 to 2999 all but the multiples of ten (450), which leaves 950 of 3000.
    for (int i = 0; i < items.size(); ++i) {
        if ((i >= 1000 && i < 2500 && i % 3 == 1) || (i >= 2500 && i % 10 != 0))
            kept.append(items[i]);
        else
            store.context().remove(items[i]);
    }
    items = kept;
    ASSERT_FALSE(store.context().save());
    // Position 10 is now the former item 1030. Its long text must stop matching and the short one
    // start to.
    items[10]->setTextContent(QStringLiteral("now a short text with lantern999 in it"));
    for (int i = 0; i < 5; ++i) {
        // Brings back marks 7, 107, 207, 307 and 407, whose first owners were deleted, so
        // "unique7mark" must find the new item alone. Each is saved separately, giving the index
        // five small changes to follow.
        items.append(makeItem(QStringLiteral("fresh Unique%1Mark").arg(7 + 100 * i), 5000 + i));
        store.context().insert(items.last());
        ASSERT_FALSE(store.context().save());
    }
    ASSERT_TRUE(index.waitUntilReady(std::chrono::minutes(1)));
    expectRules();
}

TEST(ItemSearchIndexTest, NoMatchRunsFromOneFieldIntoTheNext) {
    TestStore store;
    ItemPtr item = makeItem(QStringLiteral("abc"), 1, QStringLiteral("def"));
    item->setNote(QStringLiteral("Ghi"));
    store.context().insert(item);
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    index.prepare();
    // Each query would match only if two fields were joined without a break: "cd" text and app,
    // "fg" app and note, "itext" note and type, "ctext" text and type, "deft" app and type.
    for (const char *query : {"cd", "fg", "itext", "ctext", "deft"}) {
        const auto found = index.lowercasedMatches(QString::fromLatin1(query));
        ASSERT_TRUE(found && *found);
        EXPECT_TRUE((*found)->isEmpty()) << query;
    }
    for (const char *query : {"abc", "def", "ghi", "text"}) {
        const auto found = index.lowercasedMatches(QString::fromLatin1(query));
        ASSERT_TRUE(found && *found);
        EXPECT_EQ((*found)->size(), 1) << query;
    }
    // The panel searches the text and source app only.
    for (const char *needle : {"ghi", "text", "cd"}) {
        const auto found = index.newestFoldedMatches(QString::fromLatin1(needle), 9);
        ASSERT_TRUE(found && *found);
        EXPECT_TRUE((*found)->isEmpty()) << needle;
    }
}

// A read caught halfway (newest items first): the dashboard's answer holds every matching item
// newer than the oldest time read, the pinned ones of any age and items saved meanwhile;
// the panel answers from what is read when enough of it matches and waits for the store otherwise;
// once read, the whole answer. Equal times straddle the batch the read stops after.
TEST(ItemSearchIndexTest, AReadCaughtHalfwayAnswersTheNewestMatchesExactly) {
    TestStore store(TestStore::Kind::File);
    QList<ItemPtr> items;
    for (int i = 0; i < 5000; ++i) {
        // Times 2930 to 2969 (around the end of the first batch of 2048) are one time.
        const qint64 seconds = i >= 2930 && i < 2970 ? 2930 : i;
        // Multiples of 7 are the apples, so matches are spread evenly over the read and the unread
        // part.
        const QString text =
            i % 7 == 0 ? QStringLiteral("Apple %1").arg(i) : QStringLiteral("pear %1").arg(i);
        items.append(makeItem(text, seconds));
        store.context().insert(items.last());
    }
    // Item 3 is pinned but a pear, so it must stay out. Item 14 is an old apple, present only
    // because it is pinned. Item 4998 is pinned and also among the newest, and must appear once.
    const QVector<int> pinned{3, 14, 4998};
    for (int i : pinned)
        items[i]->setPinned(true);
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    // Set before prepare() so that the read stops after its first batch instead of running to the
    // end.
    index.setReadPaused(true);
    index.prepare();
    std::optional<StoreResult<ItemSearchIndex::PartialMatches>> partial;
    // Polls for the partial answer, since waiting for readiness cannot succeed while the read is
    // paused. qWaitFor keeps the event loop running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (partial = index.partialLowercasedMatches(QStringLiteral("apple"))).has_value(); },
        60000));
    ASSERT_FALSE(index.isReady());
    // Time 1 is far older than anything read so far, so this item can be in the answer only
    // because it was saved during the read.
    ItemPtr fresh = makeItem(QStringLiteral("a fresh apple"), 1);
    store.context().insert(fresh);
    ASSERT_FALSE(store.context().save());

    // Asked again, as the answer from the wait was taken before the new item was saved.
    partial = index.partialLowercasedMatches(QStringLiteral("apple"));
    ASSERT_TRUE(partial && *partial);
    const double newerThan = (*partial)->newerThan;
    QVector<qint64> expected{fresh->persistentKey()};
    QVector<qint64> newest; // the panel's four, newest first
    for (int i = items.size() - 1; i >= 0; --i) {
        const ItemPtr &item = items[i];
        const bool matches = dashboardMatch(*item, QStringLiteral("apple"));
        // The comparison is strict and made on stored dates, the form newerThan has. Items at
        // exactly that time may be only partly read, so they count only when pinned.
        if (matches && (item->isPinned() || AttributeCodec::dateToStored(item->timestamp()) > newerThan))
            expected.append(item->persistentKey());
        if (matches && newest.size() < 4)
            newest.append(item->persistentKey());
    }
    std::sort(expected.begin(), expected.end());
    // Items 2970 to 4999 are 2030 in number, so a batch of 2048 takes just 18 of the 40 with equal
    // times.
    EXPECT_EQ((*partial)->keys, expected);
    // The read stopped inside the run of equal times, which is left out whole.
    EXPECT_EQ(newerThan, AttributeCodec::dateToStored(testTime(2930)));
    const auto panel = index.newestFoldedMatches(QStringLiteral("APPLE"), 4);
    ASSERT_TRUE(panel && *panel);
    EXPECT_EQ(**panel, newest);
    // The matches are 14, 140, 147 and multiples of 7 from 1400 to 1498, all older than the part
    // read. Fewer than four are at hand, so the index must decline rather than return a short
    // list.
    EXPECT_FALSE(index.newestFoldedMatches(QStringLiteral("apple 14"), 4).has_value());

    index.setReadPaused(false);
    ASSERT_TRUE(index.waitUntilReady(std::chrono::minutes(1)));
    // Once all is read there is no partial answer any more, and callers have to use
    // lowercasedMatches.
    EXPECT_FALSE(index.partialLowercasedMatches(QStringLiteral("apple")).has_value());
    QVector<qint64> all{fresh->persistentKey()};
    for (const ItemPtr &item : std::as_const(items)) {
        if (dashboardMatch(*item, QStringLiteral("apple")))
            all.append(item->persistentKey());
    }
    std::sort(all.begin(), all.end());
    const auto whole = index.lowercasedMatches(QStringLiteral("apple"));
    ASSERT_TRUE(whole && *whole);
    EXPECT_EQ(**whole, all);
}

} // namespace
