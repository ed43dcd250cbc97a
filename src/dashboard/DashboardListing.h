#pragma once

#include <QHash>
#include <QUuid>
#include <QVector>

// The dashboard's displayed list in grid order, without Item objects: the rows' store keys, ids and
// pinned states, parallel vectors.
struct DashboardListing {
    QVector<qint64> keys; // store keys (primary keys of the item rows), grid order
    QVector<QUuid> ids;   // the items' ids, same order
    QVector<bool> pinned; // isPinned, same order

    qsizetype size() const { return keys.size(); }
    bool isEmpty() const { return keys.isEmpty(); }
    // The position of the item with this id; -1 when absent. The lookup table is built on first use.
    qsizetype indexOf(const QUuid &id) const;

    friend bool operator==(const DashboardListing &a, const DashboardListing &b) {
        return a.keys == b.keys && a.ids == b.ids && a.pinned == b.pinned;
    }

private:
    mutable QHash<QUuid, qsizetype> m_positions;
    mutable qsizetype m_indexedSize = -1;
};
