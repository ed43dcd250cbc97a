/*
 * Turns a width into a column count, a card width and a card height once, in the constructor, and
 * derives positions, row ranges and content sizes from those three. An index maps to a row by
 * division and to a column by remainder, so nothing depends on which cards exist as widgets.
 */
#include "dashboard/DashboardGridLayout.h"

#include "cards/CardGeometry.h"
#include "cards/KestrovaCardView.h"

#include <algorithm>
#include <cmath>

DashboardGridLayout::Columns DashboardGridLayout::columns(qreal width) {
    qreal available = width - 2 * padding;
    if (available <= minimumCardWidth)
        available = minimumCardWidth;
    // n cards need n * 273 + (n - 1) * 24, so one extra spacing on both sides makes this a plain
    // division. A width of 1000 leaves 952, and 976 / 297 gives 3 columns.
    int count = int((available + spacing) / (minimumCardWidth + spacing));
    if (count < 2)
        count = 1;
    // Rounded down so that the row never exceeds the available width: (952 - 48) / 3 gives cards
    // 301 wide, with the odd pixel left at the right.
    qreal cardWidth = std::floor((available - (count - 1) * spacing) / count);
    if (cardWidth <= minimumCardWidth)
        cardWidth = minimumCardWidth;
    return {count, cardWidth};
}

DashboardGridLayout::DashboardGridLayout(qreal width)
    : m_width(width)
    , m_columns(columns(width))
    , m_cardHeight(CardGeometry(m_columns.cardWidth).cardHeight()) {}

qreal DashboardGridLayout::contentWidth() const {
    const qreal needed =
        2 * padding + m_columns.count * m_columns.cardWidth + (m_columns.count - 1) * spacing;
    return std::max(m_width, needed);
}

int DashboardGridLayout::rowCount(qsizetype cards) const {
    // Rounds up, so a partly filled row counts: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows.
    return cards <= 0 ? 0 : int((cards + m_columns.count - 1) / m_columns.count);
}

QRectF DashboardGridLayout::cardRect(qsizetype index) const {
    const int column = int(index % m_columns.count);
    return {padding + column * (m_columns.cardWidth + spacing), padding + rowOf(index) * rowPitch(),
            m_columns.cardWidth, m_cardHeight};
}

QRect DashboardGridLayout::cardWidgetRect(qsizetype index) const {
    const QRectF card = cardRect(index);
    const QMargins margins = KestrovaCardView::shadowMargins();
    const QPoint topLeft(int(std::lround(card.left())) - margins.left(),
                         int(std::lround(card.top())) - margins.top());
    // Rounded up, so a fractional card height is not cut off at the widget's edge.
    const QSize size(int(std::ceil(card.width())) + margins.left() + margins.right(),
                     int(std::ceil(card.height())) + margins.top() + margins.bottom());
    return {topLeft, size};
}

QRectF DashboardGridLayout::sentinelRect(qsizetype cards) const {
    const QRectF cell = cardRect(cards);
    return {cell.left(), cell.top(), cell.width(), sentinelHeight};
}

qreal DashboardGridLayout::contentHeight(qsizetype cards, bool withSentinel) const {
    qreal bottom = padding;
    if (cards > 0)
        bottom = cardRect(cards - 1).bottom();
    if (withSentinel) {
        const QRectF sentinel = sentinelRect(cards);
        // A sentinel sharing the last card's row adds nothing below it.
        bottom = std::max(bottom, sentinel.bottom());
    }
    return bottom + bottomPadding;
}

DashboardGridLayout::RowRange DashboardGridLayout::rowsIn(qreal top, qreal bottom, qsizetype cards) const {
    const int rows = rowCount(cards);
    if (rows == 0 || bottom <= top)
        return {};
    // Row r covers [padding + r * pitch, padding + r * pitch + cardHeight).
    int first = int(std::floor((top - padding - m_cardHeight) / rowPitch())) + 1;
    // With cards 200 high the pitch is 224. The band [224, 500) gives first 1, since row 0 ends at
    // 224, and last 2, since row 2 starts at 472. A band inside a gap, such as [224, 248), gives
    // first 1 and last 0, which is an empty range.
    int last = int(std::ceil((bottom - padding) / rowPitch())) - 1;
    first = std::max(first, 0);
    last = std::min(last, rows - 1);
    return {first, last};
}
