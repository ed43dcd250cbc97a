/*
 * Drives DragDropManager with a fake clock and a fake mouse-button reader, so a drag can last
 * minutes without real waiting. Setting a dragged item starts a watcher on the clock; at each 100
 * ms tick it reads the buttons and, once none is held, empties the item and both ids together. The
 * tests move time with clock.advance and count scheduled callbacks with pendingCount, which shows
 * both that a watcher runs and that it has stopped.
 */
#include "ui/DragDropManager.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class DragDropManagerTest : public ::testing::Test {
protected:
    // The clock and buttons come before manager because members are built in this order and
    // destroyed in reverse. The lambda reads buttons at each call, so a test lets go of the mouse
    // by assigning Qt::NoButton.
    FakeClock clock;
    Qt::MouseButtons buttons = Qt::LeftButton;
    DragDropManager manager{clock, [this] { return buttons; }};
    ItemPtr first = makeTextItem(QStringLiteral("first"), testTime(1));
    ItemPtr second = makeTextItem(QStringLiteral("second"), testTime(2));

    void startDrag(const ItemPtr &item) {
        manager.setDraggedItem(item);
        manager.setRenderingPlaceholderId(item->id());
        manager.setLandingItemId(item->id());
    }
};

TEST_F(DragDropManagerTest, StartsEmptyAndIdle) {
    EXPECT_EQ(manager.draggedItem(), nullptr);
    EXPECT_EQ(manager.renderingPlaceholderId(), std::nullopt);
    EXPECT_EQ(manager.landingItemId(), std::nullopt);
    EXPECT_FALSE(manager.isWatching());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DragDropManagerTest, AReleaseAnywhereClearsEverythingWithinATickInASpring) {
    startDrag(first);
    EXPECT_TRUE(manager.isWatching());

    std::vector<std::optional<DragDropManager::Spring>> animations;
    // The slots run directly inside each emit, so currentAnimation is read while the field is
    // changing; read after the reset it would already be empty.
    for (auto signal : {&DragDropManager::draggedItemChanged, &DragDropManager::renderingPlaceholderIdChanged,
                        &DragDropManager::landingItemIdChanged})
        QObject::connect(&manager, signal, [&] { animations.push_back(manager.currentAnimation()); });

    buttons = Qt::NoButton;
    // 99 ms plus 1 ms lands exactly on the 100 ms tick, which pins the period from both sides.
    clock.advance(99ms);
    EXPECT_EQ(manager.draggedItem(), first) << "not before the tick";
    clock.advance(1ms);
    EXPECT_EQ(manager.draggedItem(), nullptr);
    EXPECT_EQ(manager.renderingPlaceholderId(), std::nullopt);
    EXPECT_EQ(manager.landingItemId(), std::nullopt);
    EXPECT_FALSE(manager.isWatching());
    EXPECT_EQ(clock.pendingCount(), 0);

    ASSERT_EQ(animations.size(), 3u);
    for (const auto &animation : animations)
        EXPECT_EQ(animation, (DragDropManager::Spring{0.35, 0.8, 0})) << "changed inside the spring";
    EXPECT_EQ(manager.currentAnimation(), std::nullopt) << "only during the reset";
}

TEST_F(DragDropManagerTest, NeverClearsWhileAButtonIsHeldHoweverLongTheDragLasts) {
    startDrag(first);
    for (Qt::MouseButtons held : {Qt::MouseButtons(Qt::LeftButton), Qt::MouseButtons(Qt::RightButton),
                                  Qt::MouseButtons(Qt::LeftButton | Qt::MiddleButton)}) {
        buttons = held;
        clock.advance(10min);
        EXPECT_EQ(manager.draggedItem(), first);
        EXPECT_EQ(clock.pendingCount(), 1) << "one watcher, repeating";
    }
    buttons = Qt::NoButton;
    clock.advance(100ms);
    EXPECT_EQ(manager.draggedItem(), nullptr);
}

TEST_F(DragDropManagerTest, OnlyOneWatcherEverRunsAndAssigningNoneStopsItAtOnce) {
    QSignalSpy itemChanges(&manager, &DragDropManager::draggedItemChanged);
    manager.setDraggedItem(first);
    manager.setDraggedItem(second);
    manager.setDraggedItem(second); // the same item restarts the watcher, signals nothing
    EXPECT_EQ(clock.pendingCount(), 1);
    EXPECT_EQ(itemChanges.size(), 2);

    manager.setRenderingPlaceholderId(second->id());
    manager.setDraggedItem(nullptr);
    EXPECT_FALSE(manager.isWatching());
    EXPECT_EQ(clock.pendingCount(), 0);
    // A watcher still alive would see no button held and clear the ids at its first tick, so their
    // surviving ten periods proves it stopped.
    buttons = Qt::NoButton;
    clock.advance(1s);
    // A drop handler clears the item itself; the ids stay for its landing animation.
    EXPECT_EQ(manager.renderingPlaceholderId(), second->id());
}

TEST_F(DragDropManagerTest, ResetEmptiesAllThreeFields) {
    startDrag(first);
    manager.resetDragState();
    EXPECT_EQ(manager.draggedItem(), nullptr);
    EXPECT_EQ(manager.renderingPlaceholderId(), std::nullopt);
    EXPECT_EQ(manager.landingItemId(), std::nullopt);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(manager.currentAnimation(), std::nullopt) << "a reset by a caller is not animated";
}

TEST_F(DragDropManagerTest, AManagerGoneBeforeItsTickDoesNothing) {
    // With no button reported, the first tick would reset the manager, so a callback that outlived
    // it would reach freed memory here.
    auto shortLived = std::make_unique<DragDropManager>(clock, [] { return Qt::MouseButtons(Qt::NoButton); });
    shortLived->setDraggedItem(first);
    shortLived.reset();
    clock.advance(1s); // must not touch the destroyed manager
    SUCCEED();
}

} // namespace
