#pragma once

#include <QList>
#include <QString>

#include <optional>

// The orders the dashboard grid offers; pinned items come first in each.
enum class DashboardSortOption { newest, oldest, largest, smallest };

namespace DashboardSortOptions {
// The raw value, which is also the title shown in the sort menu ("Newest First", ...).
QString rawValue(DashboardSortOption option);
inline QString title(DashboardSortOption option) {
    return rawValue(option);
}
// The option whose raw value is exactly this text (case-sensitive); nothing for any other text.
std::optional<DashboardSortOption> fromRawValue(const QString &rawValue);
// Every option, in menu order.
QList<DashboardSortOption> allCases();
} // namespace DashboardSortOptions

size_t qHash(DashboardSortOption option, size_t seed = 0);
