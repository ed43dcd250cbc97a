#include "model/ClipboardDeletionUndo.h"

#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A clock whose time moves without running what is due, as when the main thread is busy past a
// deadline.
class StalledClock : public MonotonicClock {
public:
    class Call : public DelayedCall {
    public:
        void cancel() override { pending = false; }
        bool isPending() const override { return pending; }
        bool pending = true;
    };
    Duration now() const override { return current; }
    std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_shared<Call>();
    }
    Duration current{std::chrono::seconds(50)};
};

class ClipboardDeletionUndoTest : public ::testing::Test {
protected:
    ItemPtr add(const QString &text) {
        ItemPtr item = makeTextItem(text, testTime(++m_time));
        context.insert(item);
        EXPECT_FALSE(context.save());
        return item;
    }
    QStringList storedTexts() {
        const auto items = context.fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        QStringList texts;
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(QString());
        return texts;
    }

    FakeClock clock;
    ClipboardDeletionUndo buffer{clock};
    TestStore store;
    ModelContext &context = store.context();
    QSignalSpy changes{&buffer, &ClipboardDeletionUndo::snapshotsChanged};

private:
    qint64 m_time = 0;
};

TEST_F(ClipboardDeletionUndoTest, UndoWithinTheWindowRestoresEverythingAndEmptiesTheBuffer) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    add(QStringLiteral("c"));
    ASSERT_TRUE(buffer.deleteItems({a, b}, context));
    EXPECT_EQ(buffer.snapshots().size(), 2);
    EXPECT_EQ(storedTexts(), (QStringList{"c"}));
    EXPECT_EQ(changes.count(), 1);

    clock.advance(5999ms);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    EXPECT_FALSE(buffer.deadline().has_value());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(clock.pendingCount(), 0); // the expiry went with the undo
    EXPECT_FALSE(buffer.undo(context));
}

TEST_F(ClipboardDeletionUndoTest, SixSecondsAfterTheDeletionTheBufferEmptiesItself) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(6s);
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_TRUE(storedTexts().isEmpty());
}

TEST_F(ClipboardDeletionUndoTest, EachDeletionMovesTheEndOfTheWindowForEverySnapshot) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(4s);
    ASSERT_TRUE(buffer.deleteItems({b}, context));
    clock.advance(2s); // six seconds after the first deletion: nothing is dropped
    EXPECT_EQ(buffer.snapshots().size(), 2);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(3999ms);
    EXPECT_EQ(buffer.snapshots().size(), 2);
    clock.advance(1ms); // six seconds after the second
    EXPECT_TRUE(buffer.snapshots().isEmpty());
}

TEST_F(ClipboardDeletionUndoTest, DeletionsInOneWindowAreUndoneTogether) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(4s);
    ASSERT_TRUE(buffer.deleteItems({b}, context));
    clock.advance(1s);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a", "b"}));
}

TEST_F(ClipboardDeletionUndoTest, APassedDeadlineCountsAsEmptyBeforeTheExpiryHasRun) {
    StalledClock stalled;
    ClipboardDeletionUndo late(stalled);
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(late.deleteItems({a}, context));
    stalled.current += 6s;
    EXPECT_FALSE(late.undo(context));
    EXPECT_TRUE(late.snapshots().isEmpty());
    EXPECT_FALSE(late.deadline().has_value());

    // A deletion after a passed deadline starts a new window without the old snapshots.
    ASSERT_TRUE(late.deleteItems({b}, context));
    stalled.current += 6s;
    ItemPtr c = add(QStringLiteral("c"));
    ASSERT_TRUE(late.deleteItems({c}, context));
    ASSERT_EQ(late.snapshots().size(), 1);
    EXPECT_EQ(late.snapshots().first().textContent, QStringLiteral("c"));
}

TEST_F(ClipboardDeletionUndoTest, AnEmptyDeletionAnswersFalseAndLeavesAnOpenWindowOpen) {
    ItemPtr a = add(QStringLiteral("a"));
    EXPECT_FALSE(buffer.deleteItems({}, context));
    EXPECT_FALSE(buffer.deadline().has_value());
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    const auto deadline = buffer.deadline();
    clock.advance(3s);
    EXPECT_FALSE(buffer.deleteItems({}, context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
}

TEST_F(ClipboardDeletionUndoTest, AFailedDeletionAddsNothing) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    const auto deadline = buffer.deadline();
    FailureScript script;
    script.failEverySave().install(context);
    clock.advance(1s);
    EXPECT_FALSE(buffer.deleteItems({b}, context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
    EXPECT_FALSE(b->isDeleted());
}

TEST_F(ClipboardDeletionUndoTest, AFailedUndoKeepsTheBufferOpenUntilItsDeadline) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    const auto deadline = buffer.deadline();
    FailureScript script;
    script.failSave(2).install(context);
    clock.advance(1s);
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
    EXPECT_TRUE(storedTexts().isEmpty());

    // The user tries again within the window; the saves succeed this time.
    clock.advance(1s);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a"}));

    // A failed undo that is not retried ends with the window.
    ItemPtr again = context.fetch(FetchDescriptor<Item>())->first();
    ASSERT_TRUE(buffer.deleteItems({again}, context));
    script.failEverySave().install(context);
    EXPECT_FALSE(buffer.undo(context));
    clock.advance(6s);
    EXPECT_TRUE(buffer.snapshots().isEmpty());
}

TEST_F(ClipboardDeletionUndoTest, ClearLeavesNothingToUndo) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    buffer.clear();
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    EXPECT_FALSE(buffer.deadline().has_value());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_TRUE(storedTexts().isEmpty());
}

} // namespace
