#pragma once

#include <QRect>
#include <QRectF>

// The arithmetic of the dashboard's card grid, in device-independent pixels: how many equal
// columns a width holds and how wide the cards are, where each grid position lies, which rows a
// scrolled viewport shows, and where the load-more sentinel sits. Card heights are fixed for a
// width (CardGeometry), so every position is computed, never measured.
class DashboardGridLayout {
public:
    static constexpr qreal spacing = 24;
    static constexpr qreal padding = 24;
    static constexpr qreal bottomPadding = 32;
    static constexpr qreal minimumCardWidth = 273;
    static constexpr int pageSize = 100;
    // The sentinel is an invisible cell this high at the next grid position.
    static constexpr qreal sentinelHeight = 1;

    struct Columns {
        int count = 1;
        qreal cardWidth = minimumCardWidth;
        friend bool operator==(const Columns &, const Columns &) = default;
    };
    // The number of columns and the card width for a grid of that width. Below 321 the single
    // column keeps the minimum width and the content is wider than the grid.
    static Columns columns(qreal width);

    explicit DashboardGridLayout(qreal width = 0);

    qreal width() const { return m_width; }
    int columnCount() const { return m_columns.count; }
    qreal cardWidth() const { return m_columns.cardWidth; }
    qreal cardHeight() const { return m_cardHeight; }
    // From the top of one row to the top of the next.
    qreal rowPitch() const { return m_cardHeight + spacing; }
    // The width the content needs: at least the grid's width.
    qreal contentWidth() const;

    int rowOf(qsizetype index) const { return int(index / m_columns.count); }
    int rowCount(qsizetype cards) const;
    // The card's rectangle at a grid position.
    QRectF cardRect(qsizetype index) const;
    // The card widget's geometry at a grid position: the card rectangle, its top-left corner on a
    // whole pixel, grown by the widget's shadow margins.
    QRect cardWidgetRect(qsizetype index) const;
    // The sentinel's rectangle when `cards` cards are built.
    QRectF sentinelRect(qsizetype cards) const;
    // The content height for the built cards, with the sentinel's row when there is one.
    qreal contentHeight(qsizetype cards, bool withSentinel) const;
    // The rows that meet the vertical band [top, bottom) of the content, clamped to the rows of
    // `cards` cards; first > last when none.
    struct RowRange {
        int first = 0;
        int last = -1;
        bool isEmpty() const { return last < first; }
    };
    RowRange rowsIn(qreal top, qreal bottom, qsizetype cards) const;

private:
    qreal m_width;
    Columns m_columns;
    qreal m_cardHeight;
};
