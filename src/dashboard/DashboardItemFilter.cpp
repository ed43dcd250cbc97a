#include "dashboard/DashboardItemFilter.h"

QString DashboardItemFilter::searchQuery(const QString &searchText) {
    return searchText.trimmed();
}

QString DashboardItemFilter::lowercased(const QString &text) {
    // QString::toLower maps each character by the full Unicode lower-case mapping, with no locale
    // and no context rules.
    return text.toLower();
}

bool DashboardItemFilter::takesPreviousTextItem(const Item &item) {
    return item.isTextual() && item.textContent().has_value();
}
