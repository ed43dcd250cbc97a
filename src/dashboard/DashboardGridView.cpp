#include "dashboard/DashboardGridView.h"

#include "cards/KestrovaCardView.h"
#include "ui/SlimScrollIndicators.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// One wheel notch or arrow press scrolls about a third of a row.
constexpr int scrollStep = 64;

} // namespace

DashboardGridView::DashboardGridView(Sources sources, KestrovaCardCallbacks cardCallbacks,
                                     CardServices cardServices, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_sources(std::move(sources))
    , m_cardCallbacks(std::move(cardCallbacks))
    , m_cardServices(cardServices)
    , m_background(ThemePalette::panelBackground()) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The fill covers every painted rectangle, which lets a scroll move pixels instead of repainting.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Slim indicators over the panel's own fill, legible in either scheme.
    SlimScrollIndicators::apply(this);
    verticalScrollBar()->setSingleStep(scrollStep);
    horizontalScrollBar()->setSingleStep(scrollStep);
    setAccessibleName(QStringLiteral("History"));
}

DashboardGridView::~DashboardGridView() = default;

void DashboardGridView::setListing(qsizetype displayedCount) {
    m_count = std::max<qsizetype>(0, displayedCount);
    m_pages.clear();
    rebindAll();
    relayout();
}

void DashboardGridView::setVisibleLimit(int limit) {
    if (limit == m_limit)
        return;
    // Fewer cards is the reset of a new key, search or order: its list is read from the top.
    const bool reset = limit < m_limit;
    m_limit = std::max(0, limit);
    if (reset)
        verticalScrollBar()->setValue(0);
    relayout();
}

void DashboardGridView::setEditing(bool editing) {
    if (editing == m_editing)
        return;
    m_editing = editing;
    rebindAll();
}

void DashboardGridView::refreshSelection() {
    rebindAll();
}

void DashboardGridView::scrollToTop() {
    verticalScrollBar()->setValue(0);
}

void DashboardGridView::setBackground(const ThemeColor &color) {
    m_background = color;
    viewport()->update();
}

QRectF DashboardGridView::sentinelRect() const {
    return hasSentinel() ? m_layout.sentinelRect(builtCount()) : QRectF();
}

QRectF DashboardGridView::viewRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

void DashboardGridView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void DashboardGridView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
}

void DashboardGridView::scrollContentsBy(int dx, int dy) {
    // The pixels on screen move with the cards; only the strip that comes into view is painted.
    viewport()->scroll(dx, dy);
    placeCards();
    checkSentinel();
}

void DashboardGridView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_background.resolved(ThemeEnvironment::shared().colorScheme(this)));
}

void DashboardGridView::relayout() {
    // The scroll bar takes room only when the content overflows: lay out for the full width first,
    // and again once the bars have settled.
    for (int pass = 0; pass < 2; ++pass) {
        m_layout = DashboardGridLayout(viewport()->width());
        const qreal height = m_layout.contentHeight(builtCount(), hasSentinel());
        const int verticalMax = std::max(0, int(std::ceil(height)) - viewport()->height());
        const int horizontalMax = std::max(0, int(std::ceil(m_layout.contentWidth())) - viewport()->width());
        verticalScrollBar()->setRange(0, verticalMax);
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0, horizontalMax);
        horizontalScrollBar()->setPageStep(viewport()->width());
        if (qreal(viewport()->width()) == m_layout.width())
            break;
    }
    m_laidOut = true;
    placeCards();
    checkSentinel();
}

void DashboardGridView::placeCards() {
    const qsizetype built = builtCount();
    const QRectF view = viewRect();
    DashboardGridLayout::RowRange rows = m_layout.rowsIn(view.top(), view.bottom(), built);
    qsizetype first = 0;
    qsizetype end = 0;
    if (!rows.isEmpty() && !view.isEmpty()) {
        // One row beyond the view, below while there is one, else above.
        const int lastRow = m_layout.rowCount(built) - 1;
        if (rows.last < lastRow)
            ++rows.last;
        else if (rows.first > 0)
            --rows.first;
        first = qsizetype(rows.first) * m_layout.columnCount();
        end = std::min<qsizetype>(built, qsizetype(rows.last + 1) * m_layout.columnCount());
    }

    // Cards whose position left the range become free for reuse.
    QList<KestrovaCardView *> free;
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        if (it.key() < first || it.key() >= end) {
            free.append(it.value());
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
    for (KestrovaCardView *card : std::as_const(m_pool)) {
        if (card->isHidden() && !free.contains(card))
            free.append(card);
    }

    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (qsizetype index = first; index < end; ++index) {
        KestrovaCardView *card = m_bound.value(index);
        if (!card) {
            if (!free.isEmpty()) {
                card = free.takeFirst();
            } else {
                card = new KestrovaCardView(m_cardCallbacks, m_cardServices, viewport());
                m_pool.append(card);
            }
            card->setCardWidth(m_layout.cardWidth());
            bindCard(card, index);
            if (!card->item()) {
                // The listing changed under us (the item is gone): nothing to show here.
                card->hide();
                free.append(card);
                continue;
            }
            m_bound.insert(index, card);
        } else {
            card->setCardWidth(m_layout.cardWidth());
        }
        card->move(m_layout.cardWidgetRect(index).topLeft() - offset);
        if (card->isHidden())
            card->show();
    }
    // Taken away: hidden first, so a hovered card withdraws its copy action.
    for (KestrovaCardView *card : std::as_const(free))
        if (!card->isHidden())
            card->hide();
}

void DashboardGridView::checkSentinel() {
    if (!hasSentinel() || !m_laidOut || !isVisible() || viewport()->size().isEmpty()) {
        m_sentinelInView = false;
        return;
    }
    const bool inView = sentinelRect().intersects(viewRect());
    if (inView && !m_sentinelInView) {
        m_sentinelInView = true;
        if (m_sources.onLoadMore)
            m_sources.onLoadMore(m_count);
        return;
    }
    m_sentinelInView = inView;
}

void DashboardGridView::bindCard(KestrovaCardView *card, qsizetype index) {
    ItemPtr previous;
    const ItemPtr item = itemAt(index, &previous);
    const bool selected = item && m_sources.isSelected && m_sources.isSelected(*item);
    card->bind(item, previous, m_editing, selected);
}

void DashboardGridView::rebindAll() {
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        bindCard(it.value(), it.key());
        if (!it.value()->item()) {
            it.value()->hide();
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
}

const DashboardGridView::Page *DashboardGridView::page(qsizetype index) {
    if (index < 0 || index >= m_count || !m_sources.items)
        return nullptr;
    const qsizetype number = index / fetchPageSize;
    auto known = m_pages.find(number);
    if (known != m_pages.end()) {
        known->used = ++m_pageClock;
        return &*known;
    }
    if (m_pages.size() >= keptPages) {
        auto oldest = std::min_element(m_pages.begin(), m_pages.end(),
                                       [](const Page &a, const Page &b) { return a.used < b.used; });
        m_pages.erase(oldest);
    }
    Page fetched;
    const qsizetype first = number * fetchPageSize;
    fetched.items = m_sources.items(first, std::min(fetchPageSize, m_count - first));
    ++m_fetches;
    if (m_sources.previousTextItems && !fetched.items.isEmpty())
        fetched.previous = m_sources.previousTextItems(fetched.items);
    fetched.used = ++m_pageClock;
    return &*m_pages.insert(number, std::move(fetched));
}

ItemPtr DashboardGridView::itemAt(qsizetype index, ItemPtr *previous) {
    const Page *found = page(index);
    if (!found)
        return {};
    const qsizetype offset = index % fetchPageSize;
    if (offset >= found->items.size())
        return {};
    ItemPtr item = found->items.at(offset);
    if (item && previous)
        *previous = found->previous.value(item->id());
    return item;
}
