#pragma once

#include "cards/CardServices.h"
#include "cards/KestrovaCardCallbacks.h"
#include "dashboard/DashboardCardTransition.h"
#include "dashboard/DashboardGridLayout.h"
#include "model/Item.h"
#include "ui/ThemeColor.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>

class KestrovaCardView;
class QVariantAnimation;

// The dashboard's card grid: the displayed items as history cards in equal columns, scrolled
// vertically. Only the first `visibleLimit` items are built; card heights are fixed for a width,
// so positions are computed, and only the rows in view plus one more exist as card widgets,
// rebound to other items as the grid scrolls. Items are asked for in pages of grid positions and
// kept until the listing changes. Below the last built card an invisible sentinel asks for more
// cards each time it comes into view (checked after every layout and scroll), at once when the
// built cards do not fill the view. A new listing the owner animates keeps each card on screen
// with its item, so the cards that stay glide from where they are on screen to their new places
// while the arriving ones grow and fade in and the leaving ones shrink and fade out
// (DashboardCardTransition); only the cards on screen take part, however many items come or go,
// and an item that comes back while its card fades out takes that card back. A card is shown only
// while it is bound to a position in view or fading out. Main thread only.
class DashboardGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Grid positions fetched together.
    static constexpr qsizetype fetchPageSize = 48;
    // Fetched pages kept.
    static constexpr int keptPages = 8;

    struct Sources {
        // The displayed items at grid positions [first, first + count), light (without binary
        // values). Fewer items than asked for leave the remaining positions empty.
        std::function<QList<ItemPtr>(qsizetype first, qsizetype count)> items;
        // The previous text item of each of the given items that has one (optional).
        std::function<QHash<QUuid, ItemPtr>(const QList<ItemPtr> &items)> previousTextItems;
        // Whether the card of the item shows as selected: the edit selection while editing, else
        // the item open in the details pane (optional).
        std::function<bool(const Item &item)> isSelected;
        // The sentinel came into view with this many displayed items (the owner raises the limit
        // by a page and hands it back through setVisibleLimit).
        std::function<void(qsizetype displayedCount)> onLoadMore;
    };

    DashboardGridView(Sources sources, KestrovaCardCallbacks cardCallbacks, CardServices cardServices,
                      QWidget *parent = nullptr);
    ~DashboardGridView() override;

    // A new displayed list (another key, search, order, or a store change): forgets the fetched
    // items and rebinds the cards. The scroll position is kept where the content allows. With
    // `animated` the cards on screen make the transition, unless motion is reduced or the grid
    // is not shown.
    void setListing(qsizetype displayedCount, bool animated = false);
    // A lower limit than before (the owner's reset) also scrolls back to the top.
    void setVisibleLimit(int limit);
    void setEditing(bool editing);
    // Asks isSelected again for every built card (after a selection change).
    void refreshSelection();

    qsizetype displayedCount() const { return m_count; }
    int visibleLimit() const { return m_limit; }
    bool isEditing() const { return m_editing; }
    // Cards the grid builds: the limit, or fewer items.
    qsizetype builtCount() const { return std::min<qsizetype>(m_limit, m_count); }
    bool hasSentinel() const { return m_limit < m_count; }
    // In content coordinates; empty without a sentinel.
    QRectF sentinelRect() const;
    const DashboardGridLayout &gridLayout() const { return m_layout; }
    // The visible band of the content.
    QRectF viewRect() const;

    // Every card widget the grid holds, shown or kept for reuse.
    QList<KestrovaCardView *> cardWidgets() const { return m_pool; }
    // The shown card at a grid position, if it is built and in (or next to) the view.
    KestrovaCardView *cardAt(qsizetype index) const { return m_bound.value(index); }
    // Calls of the items source since construction (tests).
    int fetchCount() const { return m_fetches; }
    // Whether cards are in their insertion and removal transition now.
    bool isTransitionRunning() const;
    // The cards fading out, still shown where their items were.
    QList<KestrovaCardView *> leavingCards() const { return m_leaving; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Page {
        QList<ItemPtr> items;
        QHash<QUuid, ItemPtr> previous;
        quint64 used = 0;
    };

    void relayout();
    void updateLayout();
    void placeCards();
    // The first and the end grid position of the cards built now: the rows in view and one more.
    std::pair<qsizetype, qsizetype> shownRange() const;
    KestrovaCardView *takeFreeCard();
    void beginTransition(qsizetype displayedCount);
    void finishTransition();
    // Where the card is drawn now, in viewport coordinates.
    static DashboardCardTransition::CardState viewState(KestrovaCardView *card);
    QPointF contentOffset() const;
    void checkSentinel();
    void bindCard(KestrovaCardView *card, qsizetype index);
    void rebindAll();
    const Page *page(qsizetype index);
    ItemPtr itemAt(qsizetype index, ItemPtr *previous);

    Sources m_sources;
    KestrovaCardCallbacks m_cardCallbacks;
    CardServices m_cardServices;
    ThemeColor m_background;
    DashboardGridLayout m_layout;
    qsizetype m_count = 0;
    int m_limit = DashboardGridLayout::pageSize;
    bool m_editing = false;
    bool m_sentinelInView = false;
    bool m_laidOut = false;
    // A new listing is being bound: placing cards and the sentinel wait until the table is whole.
    bool m_binding = false;

    // Cards in the transition: where each started, and how it ends (the position of a card that
    // stays follows its grid position).
    struct Motion {
        DashboardCardTransition::CardState from;
        DashboardCardTransition::CardState to;
    };
    QHash<KestrovaCardView *, Motion> m_motions;
    QList<KestrovaCardView *> m_leaving;
    QVariantAnimation *m_transition = nullptr;
    qreal m_progress = 1;

    QList<KestrovaCardView *> m_pool;
    QHash<qsizetype, KestrovaCardView *> m_bound;
    QHash<qsizetype, Page> m_pages;
    quint64 m_pageClock = 0;
    int m_fetches = 0;
};
