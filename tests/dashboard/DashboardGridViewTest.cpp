// The card grid widget, offscreen: paging through the sentinel, recycled cards, fetched pages,
// edit mode and selection, and the area with its empty state.

#include "dashboard/DashboardGridView.h"
#include "cards/KestrovaCardView.h"
#include "dashboard/DashboardGridArea.h"
#include "dashboard/EmptyStateView.h"
#include "dashboard/HoveredCardCopyTarget.h"
#include "ui/DashboardToolbarButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "platform/settings/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/TestServices.h"
#include "support/TestStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The services the cards are made with.
struct CardsEnvironment {
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    FakeClock clock;
    TestServices services{settings, store.context(), clock};
    AppServices &app() { return services.app(); }
};

QList<ItemPtr> makeItems(int count) {
    QList<ItemPtr> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i)
        items.append(Item::create({.id = QUuid::createUuid(),
                                   .contentType = QStringLiteral("text"),
                                   .textContent = QStringLiteral("Item %1").arg(i),
                                   .timestamp = now.addSecs(-i)}));
    return items;
}

// The grid wired as the dashboard wires it: the limit kept by its owner and raised by the rule.
class DashboardGridViewTest : public ::testing::Test {
protected:
    CardsEnvironment cards;

    void build(int count, QSize size = QSize(1000, 700)) {
        items = makeItems(count);
        DashboardGridView::Sources sources;
        sources.items = [this](qsizetype first, qsizetype n) {
            fetched.append({first, n});
            return items.mid(first, n);
        };
        sources.previousTextItems = [this](const QList<ItemPtr> &page) {
            QHash<QUuid, ItemPtr> map;
            for (const ItemPtr &item : page)
                if (item != items.first())
                    map.insert(item->id(), items.first());
            return map;
        };
        sources.isSelected = [this](const Item &item) { return selected.contains(item.id()); };
        sources.onLoadMore = [this](qsizetype) {
            ++loadMoreCalls;
            if (raiseLimit) {
                limit += DashboardGridLayout::pageSize; // as the dashboard's controller answers
                grid->setVisibleLimit(limit);
            }
        };
        grid =
            std::make_unique<DashboardGridView>(sources, KestrovaCardCallbacks(), cards.app().cardServices());
        grid->resize(size);
        grid->setVisibleLimit(limit);
        grid->setListing(items.size());
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    void scrollToEnd() { grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum()); }

    // Every shown card sits where the layout puts its grid position and shows that item.
    void expectCardsMatchPositions() {
        const QPoint offset(grid->horizontalScrollBar()->value(), grid->verticalScrollBar()->value());
        int shown = 0;
        for (qsizetype index = 0; index < grid->builtCount(); ++index) {
            KestrovaCardView *card = grid->cardAt(index);
            if (!card)
                continue;
            ++shown;
            EXPECT_TRUE(card->isVisible()) << index;
            EXPECT_EQ(card->item(), items.at(index)) << index;
            EXPECT_EQ(card->pos(), grid->gridLayout().cardWidgetRect(index).topLeft() - offset) << index;
            EXPECT_EQ(card->cardWidth(), grid->gridLayout().cardWidth());
        }
        int visibleWidgets = 0;
        for (KestrovaCardView *card : grid->cardWidgets())
            visibleWidgets += card->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, visibleWidgets);
    }

    QList<ItemPtr> items;
    QList<std::pair<qsizetype, qsizetype>> fetched;
    QSet<QUuid> selected;
    int limit = DashboardGridLayout::pageSize;
    int loadMoreCalls = 0;
    bool raiseLimit = true;
    std::unique_ptr<DashboardGridView> grid;
};

TEST_F(DashboardGridViewTest, PagingAtOneHundredOneHundredAndOneAndTwoHundredFifty) {
    // 100 items: 100 cards and no sentinel, even at the end.
    build(100);
    EXPECT_EQ(grid->builtCount(), 100);
    EXPECT_FALSE(grid->hasSentinel());
    scrollToEnd();
    EXPECT_EQ(loadMoreCalls, 0);
    EXPECT_NE(grid->cardAt(99), nullptr);

    // 101 items: the sentinel; the end raises the limit to 200 and shows the 101st card.
    limit = 100;
    build(101);
    EXPECT_EQ(grid->builtCount(), 100);
    EXPECT_TRUE(grid->hasSentinel());
    EXPECT_EQ(loadMoreCalls, 0);
    scrollToEnd();
    EXPECT_EQ(loadMoreCalls, 1);
    EXPECT_EQ(limit, 200);
    EXPECT_EQ(grid->builtCount(), 101);
    EXPECT_FALSE(grid->hasSentinel());
    scrollToEnd();
    ASSERT_NE(grid->cardAt(100), nullptr);
    EXPECT_EQ(grid->cardAt(100)->item(), items.at(100));

    // 250 items: 200, then 300, and it stays 300 when items are deleted down to 150.
    limit = 100;
    loadMoreCalls = 0;
    build(250);
    scrollToEnd();
    EXPECT_EQ(limit, 200);
    scrollToEnd();
    EXPECT_EQ(limit, 300);
    EXPECT_FALSE(grid->hasSentinel());
    scrollToEnd();
    EXPECT_EQ(loadMoreCalls, 2);
    items = items.mid(0, 150);
    grid->setListing(items.size());
    EXPECT_EQ(grid->visibleLimit(), 300);
    EXPECT_EQ(grid->builtCount(), 150);
    expectCardsMatchPositions();

    // A new key, search or sort: the owner resets the limit; the grid returns to the top with the
    // sentinel out of sight, and asks for nothing until it is reached again.
    items = makeItems(250);
    grid->setListing(items.size());
    limit = 100;
    grid->setVisibleLimit(limit);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid->builtCount(), 100);
    EXPECT_TRUE(grid->hasSentinel());
    EXPECT_EQ(loadMoreCalls, 2);
    expectCardsMatchPositions();
}

TEST_F(DashboardGridViewTest, SentinelInViewAtOnceGrowsTheLimitOncePerAppearance) {
    // Three cards of ten in a tall view: the sentinel is in view without scrolling.
    limit = 3;
    build(10);
    EXPECT_EQ(loadMoreCalls, 1);
    EXPECT_EQ(limit, 103);
    EXPECT_EQ(grid->builtCount(), 10);
    EXPECT_FALSE(grid->hasSentinel());

    // An owner that does not raise the limit is not asked again while the sentinel stays in view,
    // only after it has left the view and come back.
    raiseLimit = false;
    limit = 100;
    loadMoreCalls = 0;
    build(400, QSize(1000, 700));
    grid->resize(1000, 9000); // 100 cards fill about 8,100 points
    EXPECT_EQ(loadMoreCalls, 1);
    grid->resize(1000, 9100);
    grid->setEditing(true);
    EXPECT_EQ(loadMoreCalls, 1);
    grid->resize(1000, 700);
    EXPECT_EQ(loadMoreCalls, 1);
    scrollToEnd();
    EXPECT_EQ(loadMoreCalls, 2);
}

TEST_F(DashboardGridViewTest, OnlyTheRowsInViewAndOneMoreExistAsRecycledCards) {
    limit = 1000;
    build(1000);
    const int columns = grid->gridLayout().columnCount();
    ASSERT_EQ(columns, 3);
    const int viewHeight = grid->viewport()->height();
    const int rowsInView = int(std::ceil(viewHeight / grid->gridLayout().rowPitch())) + 1;
    const qsizetype most = qsizetype(rowsInView + 1) * columns;

    QScrollBar *bar = grid->verticalScrollBar();
    for (int value : {0, 100, 239, 240, 5000, 5001, 20000, bar->maximum() / 2, bar->maximum(), 0}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        EXPECT_LE(grid->cardWidgets().size(), most);
        expectCardsMatchPositions();
        // The first row in view is built, and the row below it.
        const QRectF view = grid->viewRect();
        const auto rows = grid->gridLayout().rowsIn(view.top(), view.bottom(), grid->builtCount());
        EXPECT_NE(grid->cardAt(qsizetype(rows.first) * columns), nullptr);
        if (rows.last + 1 < grid->gridLayout().rowCount(grid->builtCount())) {
            EXPECT_NE(grid->cardAt(qsizetype(rows.last + 1) * columns), nullptr);
        }
    }
    // Scrolling through the whole list fetched pages of positions, each page not far more than once.
    for (int value = 0; value <= bar->maximum(); value += 120)
        bar->setValue(value);
    EXPECT_LE(grid->fetchCount(), 2 * int(1000 / DashboardGridView::fetchPageSize + 1));
    for (const auto &[first, count] : fetched) {
        EXPECT_EQ(first % DashboardGridView::fetchPageSize, 0);
        EXPECT_LE(count, DashboardGridView::fetchPageSize);
    }

    // A wider view: more columns, the same items at the same positions.
    grid->resize(1400, 700);
    EXPECT_EQ(grid->gridLayout().columnCount(), 4);
    expectCardsMatchPositions();
}

TEST_F(DashboardGridViewTest, ScrollingMovesPaintedPixelsWithoutLeavingStaleOnes) {
    limit = 300;
    build(300);
    QScreen *screen = grid->screen();
    QScrollBar *bar = grid->verticalScrollBar();
    for (int value : {37, 300, 1000, 950, 20, 2400}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        // What the window shows after the moved pixels and the painted strips, against the view
        // painted afresh.
        const QImage shown =
            screen->grabWindow(grid->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh);
    }
}

TEST_F(DashboardGridViewTest, ANewListingRefetchesAndRebindsWhatIsShown) {
    build(30);
    const int fetchesBefore = grid->fetchCount();
    grid->setEditing(false); // nothing changes, nothing fetched
    EXPECT_EQ(grid->fetchCount(), fetchesBefore);

    items = makeItems(5);
    grid->setListing(items.size());
    EXPECT_GT(grid->fetchCount(), fetchesBefore);
    expectCardsMatchPositions();
    EXPECT_EQ(grid->cardAt(5), nullptr);

    // Items gone between the listing and the fetch leave their positions empty.
    grid->setListing(8);
    for (qsizetype index = 5; index < 8; ++index)
        EXPECT_EQ(grid->cardAt(index), nullptr);
    int visibleWidgets = 0;
    for (KestrovaCardView *card : grid->cardWidgets())
        visibleWidgets += card->isVisible() ? 1 : 0;
    EXPECT_EQ(visibleWidgets, 5);
}

TEST_F(DashboardGridViewTest, EditModeSelectionAndPreviousTextReachTheCards) {
    build(6);
    ASSERT_NE(grid->cardAt(0), nullptr);
    EXPECT_FALSE(grid->cardAt(0)->menuState().canAppendToPreviousTextItem);
    EXPECT_TRUE(grid->cardAt(1)->menuState().canAppendToPreviousTextItem);

    selected = {items[1]->id(), items[4]->id()};
    grid->setEditing(true);
    for (qsizetype index = 0; index < 6; ++index) {
        EXPECT_TRUE(grid->cardAt(index)->isEditing());
        EXPECT_EQ(grid->cardAt(index)->isSelected(), index == 1 || index == 4) << index;
    }
    selected = {items[2]->id()};
    grid->refreshSelection();
    for (qsizetype index = 0; index < 6; ++index)
        EXPECT_EQ(grid->cardAt(index)->isSelected(), index == 2) << index;
    grid->setEditing(false);
    EXPECT_FALSE(grid->cardAt(2)->isEditing());
}

// A copy arrives at the top while an item further down is deleted: the new card grows in, the
// deleted one fades out where it stood and the cards between glide one place on; with reduce
// motion everything is simply placed.
TEST_F(DashboardGridViewTest, CardsArriveAndLeaveWithTheirTransitionUnlessMotionIsReduced) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        SharedDesktopAppearanceGuard appearance;
        appearance.desktop.setReduceMotion(reduceMotion);
        build(30);
        KestrovaCardView *first = grid->cardAt(0);
        KestrovaCardView *deleted = grid->cardAt(4);
        ASSERT_TRUE(first && deleted);
        const QPoint firstWas = first->pos();
        const QPoint deletedWas = deleted->pos();

        const ItemPtr arriving = makeItems(1).first();
        items.removeAt(4);
        items.prepend(arriving);
        grid->setListing(items.size(), true);

        if (reduceMotion) {
            EXPECT_FALSE(grid->isTransitionRunning());
            EXPECT_TRUE(grid->leavingCards().isEmpty());
        } else {
            ASSERT_TRUE(grid->isTransitionRunning());
            KestrovaCardView *added = grid->cardAt(0);
            ASSERT_TRUE(added);
            EXPECT_EQ(added->item(), arriving);
            EXPECT_DOUBLE_EQ(added->transitionScale(), 0.97);
            EXPECT_DOUBLE_EQ(added->transitionOpacity(), 0.0);
            EXPECT_EQ(added->pos(), grid->gridLayout().cardWidgetRect(0).topLeft());
            // The first card keeps its widget and starts from where it was.
            EXPECT_EQ(grid->cardAt(1), first);
            EXPECT_EQ(first->pos(), firstWas);
            EXPECT_FALSE(first->isInTransition());
            // The deleted item's card is still shown at its place, fully, and takes no clicks.
            EXPECT_EQ(grid->leavingCards(), QList<KestrovaCardView *>{deleted});
            EXPECT_TRUE(deleted->isVisible());
            EXPECT_EQ(deleted->pos(), deletedWas);
            EXPECT_TRUE(deleted->testAttribute(Qt::WA_TransparentForMouseEvents));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitionRunning(); }, 10000));
            EXPECT_TRUE(grid->leavingCards().isEmpty());
            EXPECT_FALSE(deleted->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        for (KestrovaCardView *card : grid->cardWidgets())
            EXPECT_FALSE(card->isInTransition());
        expectCardsMatchPositions();
        grid.reset();
    }
}

// Scrolled to the end, a listing that gets shorter pulls the scroll position back: the cards that
// stay start their glide, and the leaving ones fade, where they were on screen. An item that comes
// back while its card fades out gets that card back, not a second one.
TEST_F(DashboardGridViewTest, CardsStartFromWhereTheyWereOnScreenAndAReturningItemKeepsItsCard) {
    SharedDesktopAppearanceGuard appearance;
    build(30);
    scrollToEnd();
    const int endWas = grid->verticalScrollBar()->value();
    const qsizetype lastWas = items.size() - 1;
    KestrovaCardView *staying = grid->cardAt(lastWas);
    KestrovaCardView *leaving = grid->cardAt(lastWas - 1);
    ASSERT_TRUE(staying && leaving);
    const QPoint stayingWas = staying->pos();
    const QPoint leavingWas = leaving->pos();

    const ItemPtr gone = items.at(lastWas - 1);
    items = items.mid(0, 3) + QList<ItemPtr>{items.last()};
    grid->setListing(items.size(), true);
    ASSERT_TRUE(grid->isTransitionRunning());
    EXPECT_LT(grid->verticalScrollBar()->value(), endWas);
    EXPECT_EQ(grid->cardAt(3), staying);
    EXPECT_EQ(staying->pos(), stayingWas);
    ASSERT_TRUE(grid->leavingCards().contains(leaving));
    EXPECT_EQ(leaving->pos(), leavingWas);

    items.insert(3, gone);
    grid->setListing(items.size(), true);
    EXPECT_EQ(grid->cardAt(3), leaving);
    EXPECT_FALSE(leaving->isLeaving());
    EXPECT_FALSE(grid->leavingCards().contains(leaving));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitionRunning(); }, 10000));
    expectCardsMatchPositions();
}

// Deleting thousands of items at once animates only the cards that were on screen.
TEST_F(DashboardGridViewTest, AMassDeletionAnimatesOnlyTheCardsOnScreen) {
    SharedDesktopAppearanceGuard appearance;
    limit = 10000;
    build(10000);
    qsizetype shown = 0;
    for (KestrovaCardView *card : grid->cardWidgets())
        shown += card->isVisible() ? 1 : 0;
    const qsizetype widgets = grid->cardWidgets().size();

    items = items.mid(9990);
    grid->setListing(items.size(), true);
    ASSERT_TRUE(grid->isTransitionRunning());
    EXPECT_EQ(grid->leavingCards().size(), shown);
    EXPECT_LE(grid->cardWidgets().size(), widgets + 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitionRunning(); }, 10000));
    expectCardsMatchPositions();
}

TEST(DashboardGridHoverTest, ACardTakenOutOfTheGridWithdrawsItsCopyAction) {
    CardsEnvironment cards;
    QList<ItemPtr> items = makeItems(6);
    HoveredCardCopyTarget target;
    KestrovaCardCallbacks callbacks;
    callbacks.onHoverCopyActionChanged = [&](const QUuid &id, const std::function<void()> &action) {
        target.update(id, action);
    };
    DashboardGridView::Sources sources;
    sources.items = [&](qsizetype first, qsizetype n) { return items.mid(first, n); };
    DashboardGridView grid(sources, callbacks, cards.app().cardServices());
    grid.resize(1000, 700);
    grid.setListing(items.size());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    KestrovaCardView *card = grid.cardAt(4);
    ASSERT_NE(card, nullptr);
    const QPointF inside = card->cardRect().center();
    QMouseEvent move(QEvent::MouseMove, inside, card->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(card, &move);
    ASSERT_EQ(target.id(), items[4]->id());

    // The item is filtered away: its position is no longer built and the target is empty.
    items = items.mid(0, 4);
    grid.setListing(items.size());
    EXPECT_FALSE(target.id());
    EXPECT_FALSE(target.action());
}

TEST(DashboardGridAreaTest, EmptyListShowsTheEmptyStateOverAHiddenGrid) {
    CardsEnvironment cards;
    SharedDesktopAppearanceGuard appearance;
    appearance.desktop.setReduceMotion(false);
    int browsed = 0;
    QList<ItemPtr> items = makeItems(4);
    DashboardGridView::Sources sources;
    sources.items = [&](qsizetype first, qsizetype n) { return items.mid(first, n); };
    DashboardGridArea area(sources, {}, cards.app().cardServices(), [&] { ++browsed; });
    area.resize(1000, 700);
    area.setEmptyStateInputs(QStringLiteral("col_Work"), QString(), true);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    EXPECT_TRUE(area.showsEmptyState());
    EXPECT_FALSE(area.grid()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.emptyState()->isVisible(); }));
    EXPECT_EQ(area.emptyState()->titleText(), QStringLiteral("This collection is empty"));
    ASSERT_TRUE(area.emptyState()->browseButton()->isVisible());
    QTest::mouseClick(area.emptyState()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(browsed, 1);

    // The cards arrive while the empty state fades out over them: a click there reaches a card.
    area.setListing(items.size(), true);
    EXPECT_FALSE(area.showsEmptyState());
    EXPECT_TRUE(area.grid()->isVisible());
    ASSERT_NE(area.grid()->cardAt(0), nullptr);
    ASSERT_TRUE(area.emptyState()->isVisible()) << "the empty state fades out";
    const QPoint onFirstCard = area.grid()->cardAt(0)->geometry().center();
    QWidget *hit = area.childAt(area.grid()->viewport()->mapTo(&area, onFirstCard));
    EXPECT_TRUE(hit && area.grid()->isAncestorOf(hit)) << "a click on a card lands on the fading empty state";
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.emptyState()->isHidden(); }));
    EXPECT_NE(area.grid()->cardAt(3), nullptr);

    // A search in the collection: no button; and without a browse action none either.
    area.setListing(0);
    area.setEmptyStateInputs(QStringLiteral("col_Work"), QStringLiteral("x"), true);
    EXPECT_FALSE(area.emptyState()->browseButton()->isVisibleTo(area.emptyState()));
    area.setEmptyStateInputs(QStringLiteral("col_Work"), QStringLiteral(" \n"), true);
    EXPECT_TRUE(area.emptyState()->browseButton()->isVisibleTo(area.emptyState()));
    EmptyStateView withoutAction;
    withoutAction.setInputs(QStringLiteral("col_Work"), QStringLiteral(" \n"), true);
    EXPECT_FALSE(withoutAction.browseButton()->isVisibleTo(&withoutAction));
}

} // namespace
