#pragma once

#include <QString>

// What the dashboard says when it has no card to show: chosen from the selection key, the search
// text and whether copies are saved automatically. Comparisons are exact and case-sensitive.
struct EmptyStateContent {
    QString title;
    QString message;
    bool showsBrowseButton = false;

    friend bool operator==(const EmptyStateContent &, const EmptyStateContent &) = default;
};

// The first rule that applies: a search (not only white space), a collection ("col_"), the pinned
// key, an application ("app_" + name), one of the smart type keys, anything else.
EmptyStateContent emptyStateContent(const QString &categoryName, const QString &searchText,
                                    bool autoSaveClipboard);

// The base followed by how a copy reaches the history in the current capture mode.
QString messageSuffix(const QString &base, bool autoSaveClipboard);
