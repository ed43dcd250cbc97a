#pragma once

#include <QString>

// The dashboard's messages about a number of items: the count, "item" or "items", and what
// happened to them ("1 item deleted", "3 items restored", "2 items pinned").
class DashboardCountedMessage {
public:
    enum class Verb { deleted, restored, pinned, unpinned };

    static QString text(qsizetype count, Verb verb);
};
