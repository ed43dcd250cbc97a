#pragma once

#include "dashboard/DashboardGridView.h"

#include <QWidget>

#include <functional>

class EmptyStateView;

// The dashboard's grid area: the card grid, and over it the empty state while the displayed list
// is empty. The empty grid then stays in place but is hidden, so it takes no input and is not
// exposed to accessibility.
class DashboardGridArea : public QWidget {
    Q_OBJECT
public:
    DashboardGridArea(DashboardGridView::Sources sources, KestrovaCardCallbacks cardCallbacks,
                      CardServices cardServices, std::function<void()> onBrowseHistory,
                      QWidget *parent = nullptr);

    DashboardGridView *grid() const { return m_grid; }
    EmptyStateView *emptyState() const { return m_empty; }

    // The displayed list changed: the grid rebinds (with its cards' transition when `animated`),
    // and the empty state shows when it is empty.
    void setListing(qsizetype displayedCount, bool animated = false);
    // What the empty state words its message from.
    void setEmptyStateInputs(const QString &categoryName, const QString &searchText, bool autoSaveClipboard);
    bool showsEmptyState() const { return m_showsEmpty; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DashboardGridView *m_grid;
    EmptyStateView *m_empty;
    bool m_showsEmpty = false;
};
