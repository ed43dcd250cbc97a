/*
 * Switches between two children of the same size, the card grid and the empty state, according to
 * the displayed count. The grid is given each new listing, even an empty one, and the visibility
 * of the two changes only when the list becomes empty or stops being so.
 */
#include "dashboard/DashboardGridArea.h"

#include "dashboard/EmptyStateView.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPaintEvent>
#include <QPainter>

DashboardGridArea::DashboardGridArea(DashboardGridView::Sources sources, KestrovaCardCallbacks cardCallbacks,
                                     CardServices cardServices, std::function<void()> onBrowseHistory,
                                     QWidget *parent)
    : QWidget(parent)
    , m_grid(new DashboardGridView(std::move(sources), std::move(cardCallbacks), cardServices, this))
    , m_empty(new EmptyStateView(std::move(onBrowseHistory), this)) {
    m_empty->hide();
    m_grid->hide();
    // m_showsEmpty starts false, so this first empty listing passes the early return and brings up
    // the empty state.
    setListing(0);
}

void DashboardGridArea::setListing(qsizetype displayedCount, bool animated) {
    const bool empty = displayedCount == 0;
    // The first cards after the empty state arrive in a shown grid, so they can make their
    // transition.
    if (animated && !empty && m_grid->isHidden() && isVisible())
        m_grid->show();
    // Comes before the early return, because the cards must rebind even when the same child stays
    // shown.
    m_grid->setListing(displayedCount, animated);
    // The grid's visibility is compared as well as the flag, so a grid that disagrees with the
    // flag is still put right.
    if (empty == m_showsEmpty && (m_grid->isHidden() == empty))
        return;
    m_showsEmpty = empty;
    m_grid->setVisible(!empty);
    m_empty->setShownAnimated(empty);
    if (empty)
        m_empty->raise();
}

void DashboardGridArea::setEmptyStateInputs(const QString &categoryName, const QString &searchText,
                                            bool autoSaveClipboard) {
    m_empty->setInputs(categoryName, searchText, autoSaveClipboard);
}

void DashboardGridArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_grid->setGeometry(rect());
    m_empty->setGeometry(rect());
}

void DashboardGridArea::paintEvent(QPaintEvent *event) {
    // Behind the empty state, where the hidden grid would paint.
    QPainter(this).fillRect(event->rect(), ThemePalette::panelBackground().resolved(
                                               ThemeEnvironment::shared().colorScheme(this)));
}
