#pragma once

#include "sidebar/DashboardSelectionKey.h"
#include "sidebar/SidebarHistoryCounts.h"

#include <QString>
#include <QVector>

#include <optional>

// The sidebar's fixed rows and the dashboard selection keys they write.
class SidebarNavigation {
public:
    // The New Collection row runs an action of its own; it names no selection.
    static inline const QString newCollectionKey = QStringLiteral("action_NewCollection");

    // One fixed row: its key, title, glyph and count (absent: no badge).
    struct Row {
        QString key;
        QString title;
        QString glyph;
        std::optional<qint64> count;
    };

    // What the sidebar makes of the selection it finds when it is shown: a key without an
    // underscore (the dashboard's initial "All") becomes "smart_All"; any other key stays.
    static QString normalized(const QString &key);

    // The Pinned row, then the seven smart rows, with their counts.
    static Row pinnedRow(const SidebarHistoryCounts &counts);
    static QVector<Row> smartRows(const SidebarHistoryCounts &counts);
    static Row newCollectionRow();
    static Row settingsRow();
};
