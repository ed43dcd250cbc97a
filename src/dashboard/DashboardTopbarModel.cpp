/*
 * Turns one fixed set of counts and flags into the texts and yes-or-no answers the top bar shows.
 * Values and locale are taken in once and only read afterwards, so a changed count needs a new
 * model. Each count is written through number(), and the select-all title and glyph both follow
 * isEverythingSelected(), so they cannot disagree.
 */
#include "dashboard/DashboardTopbarModel.h"

DashboardTopbarModel::DashboardTopbarModel(Values values, QLocale locale)
    : m_values(std::move(values))
    , m_locale(std::move(locale)) {}

// The locale groups the digits, so 1234 reads "1,234" in US English.
QString DashboardTopbarModel::number(qsizetype value) const {
    return m_locale.toString(qlonglong(value));
}

QString DashboardTopbarModel::searchSuffix() const {
    return m_values.isFiltering ? QStringLiteral(" in search results") : QString();
}

QString DashboardTopbarModel::countText() const {
    return number(m_values.itemCount) +
           (m_values.itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

bool DashboardTopbarModel::isEverythingSelected() const {
    return m_values.itemCount > 0 && m_values.selectedCount == m_values.itemCount;
}

QString DashboardTopbarModel::selectToggleTitle() const {
    return isEverythingSelected() ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

QString DashboardTopbarModel::selectToggleGlyph() const {
    return isEverythingSelected() ? QStringLiteral("SelectAll") : QStringLiteral("SelectAllEmpty");
}

QString DashboardTopbarModel::deleteTitle() const {
    if (m_values.selectedCount < 1)
        return QStringLiteral("Delete");
    return QStringLiteral("Delete ") + number(m_values.selectedCount);
}

QString DashboardTopbarModel::selectionText() const {
    return number(m_values.selectedCount) + QStringLiteral(" selected");
}

// This arg() overload fills all four places in one pass, so a title that itself contains "%2" is
// kept as it is.
QString DashboardTopbarModel::selectionToolTip() const {
    return QStringLiteral("%1 \u00B7 %2 of %3 selected%4")
        .arg(m_values.title, number(m_values.selectedCount), number(m_values.itemCount), searchSuffix());
}

QString DashboardTopbarModel::selectionAccessibleLabel() const {
    return QStringLiteral("%1, %2 of %3 selected%4")
        .arg(m_values.title, number(m_values.selectedCount), number(m_values.itemCount), searchSuffix());
}
