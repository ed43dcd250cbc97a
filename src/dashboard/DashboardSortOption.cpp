/*
 * Maps each sort option to its text and back. rawValue() is the single source of the texts:
 * fromRawValue() compares against it for the options in allCases(), and qHash() hashes it. A new
 * option therefore needs both a case and a list entry.
 */
#include "dashboard/DashboardSortOption.h"

#include <QHash>

namespace DashboardSortOptions {

QString rawValue(DashboardSortOption option) {
    switch (option) {
    case DashboardSortOption::newest:
        return QStringLiteral("Newest First");
    case DashboardSortOption::oldest:
        return QStringLiteral("Oldest First");
    case DashboardSortOption::largest:
        return QStringLiteral("Largest First");
    case DashboardSortOption::smallest:
        return QStringLiteral("Smallest First");
    }
    // Reached only by a value outside the four options.
    return QString();
}

std::optional<DashboardSortOption> fromRawValue(const QString &text) {
    for (DashboardSortOption option : allCases()) {
        if (rawValue(option) == text)
            return option;
    }
    return std::nullopt;
}

QList<DashboardSortOption> allCases() {
    return {DashboardSortOption::newest, DashboardSortOption::oldest, DashboardSortOption::largest,
            DashboardSortOption::smallest};
}

} // namespace DashboardSortOptions

size_t qHash(DashboardSortOption option, size_t seed) {
    // The identity of an option is its raw value.
    return qHash(DashboardSortOptions::rawValue(option), seed);
}
