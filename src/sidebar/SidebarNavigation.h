#pragma once

#include "sidebar/SidebarHistoryCounts.h"

#include <QString>
#include <QVector>

#include <optional>

// The dashboard selection keys the sidebar writes and the rows that carry them.
class SidebarNavigation {
public:
    static inline const QString pinnedKey = QStringLiteral("sys_Pinned");
    static inline const QString allKey = QStringLiteral("smart_All");
    static inline const QString settingsKey = QStringLiteral("sys_Settings");
    static inline const QString newCollectionKey = QStringLiteral("action_NewCollection");

    // One fixed row: its key, title, glyph and count (absent: no badge).
    struct Row {
        QString key;
        QString title;
        QString glyph;
        std::optional<qint64> count;
    };

    static QString applicationKey(const QString &name) { return QStringLiteral("app_") + name; }
    static QString collectionKey(const QString &name) { return QStringLiteral("col_") + name; }

    // What the sidebar makes of the selection it finds when it is shown: a key without an
    // underscore (the dashboard's initial "All") becomes "smart_All"; any other key stays.
    static QString normalized(const QString &key);

    // The Pinned row, then the seven smart rows, with their counts.
    static Row pinnedRow(const SidebarHistoryCounts &counts);
    static QVector<Row> smartRows(const SidebarHistoryCounts &counts);
    static Row newCollectionRow();
    static Row settingsRow();
};
