// The grid's arithmetic: columns per width, where cards, rows and the sentinel lie, and the
// load-more step.

#include "dashboard/DashboardGridLayout.h"
#include "cards/CardGeometry.h"
#include "cards/KestrovaCardView.h"

#include <gtest/gtest.h>

namespace {

// Expected values follow from insets of 24, gaps of 24 and a minimum card of 273: n columns need
// 297n + 24, so 617 gives one column and 618 two. The width left over is shared out and rounded
// down: at 1000, (1000 - 48 - 48) / 3 = 301.33 becomes 301. Below 321 a single column stays at
// 273.
TEST(DashboardGridLayoutTest, ColumnsAndCardWidthFollowTheWidth) {
    struct Case {
        qreal width;
        int columns;
        qreal cardWidth;
    };
    const Case cases[] = {
        {420, 1, 372},  {617, 1, 569},  {618, 2, 273},  {760, 2, 344},  {1000, 3, 301},
        {1400, 4, 320}, {2000, 6, 305}, {320, 1, 273},  {0, 1, 273},    {914, 2, 421},
        {915, 3, 273},  {1211, 3, 371}, {1212, 4, 273}, {1509, 5, 273}, {321, 1, 273},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const DashboardGridLayout::Columns columns = DashboardGridLayout::columns(c.width);
        EXPECT_EQ(columns.count, c.columns);
        // Exact equality works on these qreals because card widths are whole numbers.
        EXPECT_EQ(columns.cardWidth, c.cardWidth);
    }
}

TEST(DashboardGridLayoutTest, CardsSitInRowsWithTheInsetsAndSpacing) {
    const DashboardGridLayout layout(1000);
    // The height comes from CardGeometry, so the positions below hold whatever height a 301-wide
    // card has.
    const qreal height = CardGeometry(301).cardHeight();
    EXPECT_DOUBLE_EQ(layout.cardHeight(), height);
    EXPECT_EQ(layout.cardRect(0), QRectF(24, 24, 301, height));
    EXPECT_EQ(layout.cardRect(2), QRectF(24 + 2 * (301 + 24), 24, 301, height));
    // With three columns, index 4 is row 1, column 1: x = 24 + 301 + 24 = 349.
    EXPECT_EQ(layout.cardRect(4), QRectF(24 + 301 + 24, 24 + height + 24, 301, height));
    EXPECT_EQ(layout.rowCount(0), 0);
    EXPECT_EQ(layout.rowCount(3), 1);
    EXPECT_EQ(layout.rowCount(4), 2);

    // The widget carries the shadow margins around the card, its corner on a whole pixel.
    const QMargins margins = KestrovaCardView::shadowMargins();
    const QRect widget = layout.cardWidgetRect(4);
    EXPECT_EQ(widget.topLeft(), QPoint(349 - margins.left(), int(std::lround(48 + height)) - margins.top()));
    EXPECT_EQ(widget.width(), 301 + margins.left() + margins.right());

    // Bottom inset 32; a sentinel in a new row adds its row, one in the last card's row nothing.
    EXPECT_DOUBLE_EQ(layout.contentHeight(3, false), 24 + height + 32);
    EXPECT_DOUBLE_EQ(layout.contentHeight(2, true), 24 + height + 32);
    // Three cards fill the row, so the sentinel opens another: one more gap of 24 plus its own
    // height of 1.
    EXPECT_DOUBLE_EQ(layout.contentHeight(3, true), 24 + height + 24 + 1 + 32);
    EXPECT_DOUBLE_EQ(layout.contentHeight(0, false), 24 + 32);
    EXPECT_EQ(layout.sentinelRect(3), QRectF(24, 24 + height + 24, 301, 1));

    // A narrow grid keeps the minimum card and grows wider than itself.
    EXPECT_EQ(DashboardGridLayout(300).contentWidth(), 24 + 273 + 24);
    // Three cards with gaps and insets take only 999; the content still reports the full 1000.
    EXPECT_EQ(DashboardGridLayout(1000).contentWidth(), 1000);
}

TEST(DashboardGridLayoutTest, RowsInABandCountRowsItTouches) {
    const DashboardGridLayout layout(1000);
    const qreal pitch = layout.rowPitch();
    const qreal h = layout.cardHeight();
    struct Case {
        const char *what;
        qreal top;
        qreal bottom;
        qsizetype cards;
        int first;
        int last;
    };
    // Rows and bands that merely share an edge don't touch. A band lying wholly in a gap, or a
    // grid without cards, gives last = first - 1, so a loop from first to last runs zero times.
    // Four cards make two rows, which caps last at 1.
    const Case cases[] = {
        {"top of the grid", 0, 700, 300, 0, 2},
        {"band ending exactly at a row's top", 0, 24 + pitch, 300, 0, 0},
        {"band starting in the gap after row 0", 24 + h + 1, 24 + pitch + 1, 300, 1, 1},
        {"band starting exactly at row 0's bottom", 24 + h, 24 + h + 10, 300, 1, 0},
        {"clamped to the rows of the cards", 0, 5000, 4, 0, 1},
        {"no cards", 0, 700, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = layout.rowsIn(c.top, c.bottom, c.cards);
        EXPECT_EQ(rows.first, c.first);
        EXPECT_EQ(rows.last, c.last);
    }
}

} // namespace
