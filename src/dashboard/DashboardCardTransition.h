#pragma once

#include <QPointF>

// How the grid's cards move when the displayed list changes: a card that arrives grows from 97%
// of its size about its centre while it fades in, one that leaves shrinks to 97% while it fades
// out where it stood, and the cards that stay glide from where they were to their new places. All
// run on one timing curve. Only the cards on screen take part; with reduce motion, while the grid
// is not shown, or for a change the owner does not animate (a switch of the sidebar key) every
// card is simply placed.
class DashboardCardTransition {
public:
    static constexpr qreal insertionScale = 0.97;

    struct CardState {
        QPointF position;
        qreal scale = 1;
        qreal opacity = 1;

        friend bool operator==(const CardState &, const CardState &) = default;
    };

    static bool animates(bool requested, bool reduceMotion, bool gridShown) {
        return requested && !reduceMotion && gridShown;
    }

    // Where an arriving card starts, and where a leaving one ends.
    static CardState arriving(const QPointF &position) { return {position, insertionScale, 0}; }
    static CardState leaving(const QPointF &position) { return {position, insertionScale, 0}; }
    static CardState placed(const QPointF &position) { return {position, 1, 1}; }

    // The state `progress` (0 to 1, already eased) of the way from one state to another.
    static CardState between(const CardState &from, const CardState &to, qreal progress);
};
