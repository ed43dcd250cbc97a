/*
 * Builds a centred column with one row for every index entry, then only toggles visibility as the
 * search changes. A click on a row hands its entry to the controller, and refresh() reads the
 * matching positions back from it. The constructor does not filter, so refresh() has to run before
 * the page is shown, or every row would appear together with the empty text.
 */
#include "settings/SettingsSearchResultsPage.h"

#include "settings/InAppSettingsController.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSearchResultRow.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsSearchResultsPage::SettingsSearchResultsPage(InAppSettingsController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller) {
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(SettingsPage::contentMaximumWidth + SettingsPage::framePadding.left() +
                            SettingsPage::framePadding.right());
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column outweighs the side stretches 100 to 1 until it reaches its maximum width; the
    // stretches then share what is left and keep it centred.
    outer->addWidget(column, 100);
    outer->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(SettingsPage::framePadding);
    layout->setSpacing(16);
    layout->addWidget(
        SettingsRows::text(QStringLiteral("Search Results"), ThemePalette::primaryText(), 24, false, column));
    m_empty = SettingsRows::text(QStringLiteral("No settings found."), ThemePalette::secondaryText(), 14,
                                 true, column);
    layout->addWidget(m_empty);
    // Rows are appended in index order, so m_rows[i] stands for index()[i]; refresh() depends on
    // that.
    for (const SettingsSearchEntry &entry : SettingsSearchEntry::index()) {
        auto *row = new SettingsSearchResultRow(entry, column);
        connect(row, &QAbstractButton::clicked, &controller,
                [&controller, entry] { controller.openSearchResult(entry); });
        layout->addWidget(row);
        m_rows.append(row);
    }
    layout->addStretch(1);
}

void SettingsSearchResultsPage::refresh() {
    // Walks both lists once. With {1, 3} and four rows, row 0 is hidden, row 1 shown, row 2
    // hidden, row 3 shown. The positions must be ascending without duplicates: {1, 1, 3} would
    // stay stuck on the second 1 and hide row 3.
    const QList<int> shown = m_controller.searchResultIndexes();
    int next = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool visible = next < shown.size() && shown[next] == i;
        if (visible)
            ++next;
        m_rows[i]->setVisible(visible);
    }
    m_empty->setVisible(shown.isEmpty());
}

QList<SettingsSearchResultRow *> SettingsSearchResultsPage::visibleRows() const {
    QList<SettingsSearchResultRow *> rows;
    for (SettingsSearchResultRow *row : m_rows) {
        // isHidden() reads the row's own flag, so the answer holds even while the page itself is
        // not on screen.
        if (!row->isHidden())
            rows.append(row);
    }
    return rows;
}
