/*
 * Shows a long list with few card widgets: only the positions in view and a spare row are bound,
 * and cards that scroll away are reused. A change flows from the listing or limit through
 * updateLayout(), which sets the scroll ranges, to placeCards(), which matches widgets to
 * positions, and then to checkSentinel(), which asks for more. Items are read through a small page
 * cache. During an animated listing change, m_motions holds where cards come from, m_leaving holds
 * those fading out, and m_progress drives both, while m_binding keeps placeCards() and
 * checkSentinel() out until the new table is complete.
 */
#include "dashboard/DashboardGridView.h"

#include "cards/KestrovaCardView.h"
#include "ui/SlimScrollIndicators.h"
#include "ui/SpringTiming.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>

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

    m_transition = new QVariantAnimation(this);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setDuration(int(SpringTiming::duration.count()));
    m_transition->setEasingCurve(SpringTiming::curve());
    // One progress value drives all moving cards; each step recomputes their places instead of
    // animating cards separately.
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        placeCards();
    });
    connect(m_transition, &QVariantAnimation::finished, this, &DashboardGridView::finishTransition);
}

DashboardGridView::~DashboardGridView() = default;

void DashboardGridView::setListing(qsizetype displayedCount, bool animated) {
    // Without a layout and a viewport with some area there are no positions for cards to move
    // from, so the new listing is applied directly.
    const bool shown = isVisible() && m_laidOut && !viewport()->size().isEmpty();
    if (DashboardCardTransition::animates(animated, ThemeEnvironment::shared().reduceMotion(), shown)) {
        beginTransition(displayedCount);
        return;
    }
    // Comes first because it places cards, and must do so while the count and pages still describe
    // the old listing.
    finishTransition();
    m_count = std::max<qsizetype>(0, displayedCount);
    // The cached pages are keyed by position, and a position may now hold another item.
    m_pages.clear();
    rebindAll();
    relayout();
}

bool DashboardGridView::isTransitionRunning() const {
    return m_transition->state() == QAbstractAnimation::Running;
}

QPointF DashboardGridView::contentOffset() const {
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The position is that of the widget in the viewport, shadow margins included, and so matches the
// corners taken from cardWidgetRect().
DashboardCardTransition::CardState DashboardGridView::viewState(KestrovaCardView *card) {
    return {QPointF(card->pos()), card->transitionScale(), card->transitionOpacity()};
}

void DashboardGridView::beginTransition(qsizetype displayedCount) {
    // Where every card on screen is now, in the view, by its item: a card whose item stays (or, while
    // fading out, comes back) moves from there, and a card whose item left fades out there, however
    // the new content scrolls.
    QHash<QUuid, KestrovaCardView *> before;
    QHash<KestrovaCardView *, DashboardCardTransition::CardState> now;
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
        now.insert(it.value(), viewState(it.value()));
        if (it.value()->item())
            before.insert(it.value()->item()->id(), it.value());
    }
    // A fading card is considered only when no bound card has its item, so the card standing in
    // the list takes precedence over its fading twin.
    for (KestrovaCardView *card : std::as_const(m_leaving)) {
        now.insert(card, viewState(card));
        if (card->item() && !before.contains(card->item()->id()))
            before.insert(card->item()->id(), card);
    }
    // The states on screen are already recorded, so an interrupted transition can be dropped here
    // and the next one picks up from its middle.
    m_transition->stop();
    m_bound.clear();
    m_motions.clear();

    {
        // Shorter content clamps the scroll position and the scroll bars resize the viewport while
        // the layout settles; neither may place cards from the table being made.
        const QScopedValueRollback<bool> binding(m_binding, true);
        m_count = std::max<qsizetype>(0, displayedCount);
        m_pages.clear();
        updateLayout();
        // Turns view positions into content positions with the scroll offset that now applies. A
        // card seen at 100 with an offset of 300 becomes 400, and placeCards() subtracts the 300
        // again, so it starts where it was seen.
        for (DashboardCardTransition::CardState &state : now)
            state.position += contentOffset();

        const auto [first, end] = shownRange();
        for (qsizetype index = first; index < end; ++index) {
            ItemPtr previous;
            const ItemPtr item = itemAt(index, &previous);
            if (!item)
                continue;
            const QPointF target = m_layout.cardWidgetRect(index).topLeft();
            // Taking the card out means that what remains in the table afterwards is exactly the
            // cards without a place in the new range.
            KestrovaCardView *card = before.take(item->id());
            DashboardCardTransition::CardState from;
            if (card) {
                from = now.value(card);
                if (m_leaving.removeOne(card))
                    card->setLeaving(false);
            } else {
                // Cards from the old table cannot be handed out here while they are still shown,
                // since takeFreeCard() accepts only hidden ones.
                card = takeFreeCard();
                card->setCardWidth(m_layout.cardWidth());
                from = DashboardCardTransition::arriving(target);
            }
            // Reused cards are bound again too, because the previous item, the selection or the
            // item's data can differ in the new listing.
            bindCard(card, index);
            card->setCardWidth(m_layout.cardWidth());
            m_bound.insert(index, card);
            m_motions.insert(card, {from, DashboardCardTransition::placed(target)});
        }
        // The cards whose items left the screen fade out where they are.
        for (KestrovaCardView *card : std::as_const(before)) {
            // A card that was already fading is in m_leaving and must not be added twice.
            if (!card->isLeaving()) {
                card->setLeaving(true);
                m_leaving.append(card);
            }
        }
        for (KestrovaCardView *card : std::as_const(m_leaving)) {
            // Also covers cards that were fading before: they start again from their present scale
            // and opacity, so the fade does not flash back.
            const DashboardCardTransition::CardState from = now.value(card);
            m_motions.insert(card, {from, DashboardCardTransition::leaving(from.position)});
        }
        // Set before placeCards(), so the first frame shows the starting states and not the end of
        // the last transition.
        m_progress = 0;
    }
    // Must wait until the guard is released, as both calls return at once while m_binding is set.
    placeCards();
    checkSentinel();
    m_transition->start();
}

// Runs when the animation ends and also when a plain listing change cuts it short, so it has to
// leave the same settled state from any progress. With nothing moving or leaving it returns
// without placing cards.
void DashboardGridView::finishTransition() {
    if (m_transition->state() == QAbstractAnimation::Running)
        m_transition->stop();
    if (m_motions.isEmpty() && m_leaving.isEmpty())
        return;
    // Cards are reused, so a scale or opacity left over from the transition would show up on a
    // later item.
    for (auto it = m_motions.cbegin(); it != m_motions.cend(); ++it)
        it.key()->setTransitionState(1, 1);
    m_motions.clear();
    m_progress = 1;
    // Emptied before placeCards(), which skips leaving cards and would otherwise not count these
    // as free.
    const QList<KestrovaCardView *> leaving = std::exchange(m_leaving, {});
    for (KestrovaCardView *card : leaving) {
        card->hide();
        card->setLeaving(false);
        card->setTransitionState(1, 1);
    }
    placeCards();
}

KestrovaCardView *DashboardGridView::takeFreeCard() {
    // Being hidden is not enough: cards just bound by beginTransition() stay hidden until
    // placeCards() shows them, and without the check against m_bound one card could be given to
    // two positions.
    for (KestrovaCardView *card : std::as_const(m_pool)) {
        if (card->isHidden() && !m_leaving.contains(card) &&
            std::find(m_bound.cbegin(), m_bound.cend(), card) == m_bound.cend())
            return card;
    }
    auto *card = new KestrovaCardView(m_cardCallbacks, m_cardServices, viewport());
    card->hide();
    m_pool.append(card);
    return card;
}

void DashboardGridView::setVisibleLimit(int limit) {
    if (limit == m_limit)
        return;
    // Fewer cards is the reset of a new key, search or order: its list is read from the top.
    const bool reset = limit < m_limit;
    m_limit = std::max(0, limit);
    // Scrolls while the old range still holds; relayout() then lays out the smaller content from
    // the top.
    if (reset)
        verticalScrollBar()->setValue(0);
    relayout();
}

void DashboardGridView::setEditing(bool editing) {
    if (editing == m_editing)
        return;
    m_editing = editing;
    // The positions do not change, so rebinding the cards is enough and no layout is needed.
    rebindAll();
}

void DashboardGridView::refreshSelection() {
    rebindAll();
}

QRectF DashboardGridView::sentinelRect() const {
    // The null rectangle intersects nothing, so without a sentinel it can never count as in view.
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
    // While the view is hidden checkSentinel() does nothing, so a sentinel that is already in view
    // is noticed here.
    relayout();
}

void DashboardGridView::scrollContentsBy(int dx, int dy) {
    // The pixels on screen move with the cards; only the strip that comes into view is painted.
    viewport()->scroll(dx, dy);
    // Scrolling the viewport has moved the child cards along. This sets their exact places and
    // binds cards for the row that comes next.
    placeCards();
    checkSentinel();
}

void DashboardGridView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_background.resolved(ThemeEnvironment::shared().colorScheme(this)));
}

// The order matters: placing cards needs the new layout and scroll position, and the load-more
// callback should find the cards in place.
void DashboardGridView::relayout() {
    updateLayout();
    placeCards();
    checkSentinel();
}

void DashboardGridView::updateLayout() {
    // The scroll bar takes room only when the content overflows: lay out for the full width first,
    // and again once the bars have settled.
    for (int pass = 0; pass < 2; ++pass) {
        m_layout = DashboardGridLayout(viewport()->width());
        const qreal height = m_layout.contentHeight(builtCount(), hasSentinel());
        const int verticalMax = std::max(0, int(std::ceil(height)) - viewport()->height());
        const int horizontalMax = std::max(0, int(std::ceil(m_layout.contentWidth())) - viewport()->width());
        // Setting a range can show or hide a bar, which resizes the viewport, and can clamp the
        // scroll value. Either may call back into this class before the loop goes on.
        verticalScrollBar()->setRange(0, verticalMax);
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0, horizontalMax);
        horizontalScrollBar()->setPageStep(viewport()->width());
        // The width is unchanged, so the layout fits. The limit of two passes keeps a bar that
        // comes and goes with the width from looping forever.
        if (qreal(viewport()->width()) == m_layout.width())
            break;
    }
    m_laidOut = true;
}

// Returns a half-open range of positions, {0, 0} when nothing is in view.
std::pair<qsizetype, qsizetype> DashboardGridView::shownRange() const {
    const qsizetype built = builtCount();
    const QRectF view = viewRect();
    DashboardGridLayout::RowRange rows = m_layout.rowsIn(view.top(), view.bottom(), built);
    qsizetype first = 0;
    qsizetype end = 0;
    if (!rows.isEmpty() && !view.isEmpty()) {
        // One row beyond the view, below while there is one, else above.
        const int lastRow = m_layout.rowCount(built) - 1;
        // With 10 rows and rows 2 to 4 in view the range becomes 2 to 5; at the end, with 7 to 9
        // in view, it becomes 6 to 9.
        if (rows.last < lastRow)
            ++rows.last;
        else if (rows.first > 0)
            --rows.first;
        first = qsizetype(rows.first) * m_layout.columnCount();
        // The last row may be partly filled, so the end is cut to the number of built cards.
        end = std::min<qsizetype>(built, qsizetype(rows.last + 1) * m_layout.columnCount());
    }
    return {first, end};
}

// Brings the widgets in line with the range in view: it releases cards outside it, fills the gaps
// from the free ones and creates a card only when none is left. Calling it again with nothing
// changed moves no card, so scrolling, layout and animation steps can share it.
void DashboardGridView::placeCards() {
    if (m_binding)
        return;
    const auto [first, end] = shownRange();

    // Cards whose position left the range become free for reuse.
    QList<KestrovaCardView *> free;
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        if (it.key() < first || it.key() >= end) {
            free.append(it.value());
            // The card may be bound to another position further down and must not inherit this
            // movement.
            m_motions.remove(it.value());
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
    // Every other card neither bound nor leaving is free, and hidden below: a card is shown only for
    // a position in the table or while it fades out.
    QSet<KestrovaCardView *> bound;
    for (KestrovaCardView *card : std::as_const(m_bound))
        bound.insert(card);
    for (KestrovaCardView *card : std::as_const(m_pool)) {
        if (!free.contains(card) && !m_leaving.contains(card) && !bound.contains(card)) {
            free.append(card);
            m_motions.remove(card);
        }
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
            // A reused card appears at full size and opacity: a position scrolled into view during
            // a transition has no motion of its own.
            card->setTransitionState(1, 1);
            bindCard(card, index);
            if (!card->item()) {
                // The listing changed under us (the item is gone): nothing to show here.
                card->hide();
                // Back in the list, the card can serve the next position in this same pass.
                free.append(card);
                continue;
            }
            m_bound.insert(index, card);
        } else {
            // A bound card keeps its item, but the column width may have changed since it was
            // placed.
            card->setCardWidth(m_layout.cardWidth());
        }
        const QPointF target = m_layout.cardWidgetRect(index).topLeft();
        const auto motion = m_motions.constFind(card);
        if (motion == m_motions.cend()) {
            card->move(target.toPoint() - offset);
        } else {
            // The end comes from the current layout, not from the stored motion, so a resize
            // during the transition still brings the card to its right place.
            const DashboardCardTransition::CardState state = DashboardCardTransition::between(
                motion->from, DashboardCardTransition::placed(target), m_progress);
            card->move(state.position.toPoint() - offset);
            card->setTransitionState(state.scale, state.opacity);
        }
        if (card->isHidden())
            card->show();
    }
    // Leaving cards have no position in the table, so both ends come from their motion. Those are
    // content positions, and subtracting the offset lets the cards scroll along while they fade.
    for (KestrovaCardView *card : std::as_const(m_leaving)) {
        const Motion motion = m_motions.value(card);
        const DashboardCardTransition::CardState state =
            DashboardCardTransition::between(motion.from, motion.to, m_progress);
        card->move(state.position.toPoint() - offset);
        card->setTransitionState(state.scale, state.opacity);
    }
    // Taken away: hidden first, so a hovered card withdraws its copy action.
    for (KestrovaCardView *card : std::as_const(free))
        if (!card->isHidden())
            card->hide();
}

// Calls onLoadMore once when the sentinel comes into view, not for as long as it stays there. It
// has to leave the view, or the view has to be hidden, before the next call.
void DashboardGridView::checkSentinel() {
    if (m_binding)
        return;
    if (!hasSentinel() || !m_laidOut || !isVisible() || viewport()->size().isEmpty()) {
        m_sentinelInView = false;
        return;
    }
    const bool inView = sentinelRect().intersects(viewRect());
    if (inView && !m_sentinelInView) {
        // Set before the callback, which may change the limit and lead back here; the nested call
        // then does not ask again. The return after it keeps whatever state such a call has
        // stored.
        m_sentinelInView = true;
        if (m_sources.onLoadMore)
            m_sources.onLoadMore(m_count);
        return;
    }
    m_sentinelInView = inView;
}

// A position without an item is still bound, with an empty item, and the callers that can meet
// this check card->item() afterwards.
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
            // The card leaves the table but stays in the pool, where placeCards() finds it free.
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the cached page that holds a position, fetching it when needed, or null when the
// position is outside the list or there is no item source. The pointer leads into the cache, so it
// must not be kept across another call, which may evict that page.
const DashboardGridView::Page *DashboardGridView::page(qsizetype index) {
    if (index < 0 || index >= m_count || !m_sources.items)
        return nullptr;
    const qsizetype number = index / fetchPageSize;
    auto known = m_pages.find(number);
    if (known != m_pages.end()) {
        // The clock only counts uses; the page with the lowest stamp is the one used longest ago.
        known->used = ++m_pageClock;
        return &*known;
    }
    // Makes room before the fetch, so the cache does not grow beyond keptPages.
    if (m_pages.size() >= keptPages) {
        auto oldest = std::min_element(m_pages.begin(), m_pages.end(),
                                       [](const Page &a, const Page &b) { return a.used < b.used; });
        m_pages.erase(oldest);
    }
    Page fetched;
    const qsizetype first = number * fetchPageSize;
    // The last page is cut to what the list still holds, so the source is not asked for positions
    // past the end.
    fetched.items = m_sources.items(first, std::min(fetchPageSize, m_count - first));
    ++m_fetches;
    // The previous items are fetched for the whole page in one call, not card by card, and
    // itemAt() looks them up by item id.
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
    // The source may return fewer items than asked for, for instance when the list has shrunk
    // since it was counted. Such positions count as empty.
    if (offset >= found->items.size())
        return {};
    ItemPtr item = found->items.at(offset);
    // Left untouched when there is no item, so callers must start with an empty pointer, as
    // bindCard() does.
    if (item && previous)
        *previous = found->previous.value(item->id());
    return item;
}
