#pragma once

#include "model/Item.h"

#include <QString>

// The dashboard's list rules that the store's answers (DashboardItemQuery) and the windows share:
// the query a search text stands for, how it is lower-cased, and which cards get a previous text
// item.
class DashboardItemFilter {
public:
    // The query a search text stands for: trimmed of white space and newlines.
    static QString searchQuery(const QString &searchText);
    // Lower-casing independent of the locale (full Unicode mapping, one character at a time).
    static QString lowercased(const QString &text);
    // Whether a card of this item gets a previous text item at all.
    static bool takesPreviousTextItem(const Item &item);
};
