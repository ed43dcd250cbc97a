/*
 * Checks the arithmetic that places the parts of a card and fits an image into its preview, using
 * plain numbers and no widget. A CardGeometry is built from the card's width alone, and heights
 * and rectangles are read from it. The two image functions are static and need no card: one picks
 * the part of the image to draw, the other the size to decode it to.
 */
#include "cards/CardGeometry.h"

#include <gtest/gtest.h>

namespace {

// The preview is 157/273 of the width, unrounded, so 136.5 gives 78.5. The info bar starts where
// the preview ends and adds 42: 157 + 42 = 199. At width 0 only the bar is left.
TEST(CardGeometryTest, PreviewKeepsItsProportionAndTheInfoBarItsHeight) {
    struct Case {
        qreal width;
        qreal preview;
        qreal card;
    };
    for (const Case &c :
         {Case{273, 157, 199}, Case{546, 314, 356}, Case{136.5, 78.5, 120.5}, Case{0, 0, 42}}) {
        SCOPED_TRACE(c.width);
        const CardGeometry geometry(c.width);
        EXPECT_DOUBLE_EQ(geometry.previewHeight(), c.preview);
        EXPECT_DOUBLE_EQ(geometry.cardHeight(), c.card);
        EXPECT_DOUBLE_EQ(geometry.infoBarRect().height(), 42);
        EXPECT_DOUBLE_EQ(geometry.infoBarRect().top(), c.preview);
    }
}

// At width 273 the pin button ends at 233 + 30 = 263, 10 from the edge, and the delete button ends
// 6 before it. The badge shares the pin button's place.
TEST(CardGeometryTest, OverlaysSitInTheTopTrailingCorner) {
    const CardGeometry geometry(273);
    EXPECT_EQ(geometry.pinButtonRect(), QRectF(233, 10, 30, 30));
    EXPECT_EQ(geometry.deleteButtonRect(), QRectF(197, 10, 30, 30));
    EXPECT_EQ(geometry.pinnedBadgeRect(), QRectF(233, 10, 30, 30));
    EXPECT_EQ(geometry.selectionMarkRect(), QRectF(241, 10, 22, 22));
    // The menu's frame ends 8 from the trailing edge, centred on the info bar.
    EXPECT_EQ(geometry.menuFrameRect(), QRectF(241, 166, 24, 24));
    // The button sits 4 inside its frame on each side. Its middle, like the icon's, is at 178,
    // which is 157 + 21, half the bar's height.
    EXPECT_EQ(geometry.menuButtonRect(), QRectF(245, 170, 16, 16));
    EXPECT_EQ(geometry.appIconRect(), QRectF(16, 169, 18, 18));
}

// The source is centred in the image: of 400 x 100 a width of 200 is kept, starting at (400 - 200)
// / 2 = 100. A small image is cut in the same way, 20 x 10 to about 17.39 x 10.
TEST(CardGeometryTest, AspectFillCutsTheLongerSide) {
    struct Case {
        const char *name;
        QSizeF image;
        QSizeF frame;
        QRectF source;
    };
    const Case cases[] = {
        // Wider than the frame: the full height, cut at left and right.
        {"wider", QSizeF(400, 100), QSizeF(200, 100), QRectF(100, 0, 200, 100)},
        // Taller: the full width, cut at top and bottom.
        {"taller", QSizeF(100, 400), QSizeF(200, 100), QRectF(0, 175, 100, 50)},
        {"same proportion", QSizeF(546, 314), QSizeF(273, 157), QRectF(0, 0, 546, 314)},
        {"smaller than the frame", QSizeF(20, 10), QSizeF(273, 157),
         QRectF((20 - 2730.0 / 157) / 2, 0, 2730.0 / 157, 10)},
        {"empty image", QSizeF(0, 0), QSizeF(273, 157), QRectF()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF source = CardGeometry::aspectFillSource(c.image, c.frame);
        EXPECT_NEAR(source.x(), c.source.x(), 1e-6);
        EXPECT_NEAR(source.y(), c.source.y(), 1e-6);
        EXPECT_NEAR(source.width(), c.source.width(), 1e-6);
        EXPECT_NEAR(source.height(), c.source.height(), 1e-6);
        // The empty image gives an empty source, and its proportion would be a division by zero.
        if (!source.isEmpty()) { // never distorted: the source has the frame's proportion
            EXPECT_NEAR(source.width() / source.height(), c.frame.width() / c.frame.height(), 1e-9);
        }
    }
}

// The larger of the two scales is used: 546 / 4000 = 0.1365 beats 314 / 3000, and 3000 x 0.1365 =
// 409.5 becomes 410.
TEST(CardGeometryTest, DecodeSizeCoversTheFrameAtThePixelRatio) {
    // 4000 x 3000 into 546 x 314 device pixels: the width decides, the height overflows.
    EXPECT_EQ(CardGeometry::coveringPixelSize(QSize(4000, 3000), QSizeF(273, 157), 2), QSize(546, 410));
    // Here the height decides: 157 / 1000 gives a width of 628, while scaling by the width would
    // leave the height short.
    EXPECT_EQ(CardGeometry::coveringPixelSize(QSize(4000, 1000), QSizeF(273, 157), 1), QSize(628, 157));
    // Never enlarged.
    EXPECT_EQ(CardGeometry::coveringPixelSize(QSize(100, 50), QSizeF(273, 157), 2), QSize(100, 50));
}

} // namespace
