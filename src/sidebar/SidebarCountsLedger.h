#pragma once

#include "sidebar/SidebarHistoryCounts.h"

#include <QHash>
#include <QObject>
#include <QUuid>

class Item;
class ModelContext;
class PersistentModel;
struct ModelChanges;

// Keeps the sidebar's counts in step with the store without counting every item again after each
// save. The counts of the saved rows are held; before an item's first unsaved change its saved
// share is read (indexed queries that leave its row, and the text in it, unread), and once the save
// is through its new share replaces it. Any change whose earlier share is unknown (a collection
// deleted or renamed, a failed save, a rollback, a large batch) makes the next read count
// everything again.
class SidebarCountsLedger : public QObject {
    Q_OBJECT
public:
    // Beyond this many changed items one full count is cheaper than a query per item.
    static constexpr int maxTrackedChanges = 200;

    explicit SidebarCountsLedger(ModelContext &context, QObject *parent = nullptr);

    // The counts as the store shows them now, unsaved changes included.
    const SidebarHistoryCounts &counts();
    // Full counts taken since construction (tests, benchmarks).
    int fullCountCount() const { return m_fullCounts; }

private:
    void noteChange(PersistentModel *object);
    void applySave(const ModelChanges &changes);
    // The item's saved share; `item`, when in memory, lets it be read without the item's row.
    std::optional<SidebarHistoryCounts> savedShare(const QUuid &id, const Item *item);

    ModelContext &m_context;
    SidebarHistoryCounts m_saved; // the saved rows only
    SidebarHistoryCounts m_current;
    bool m_savedValid = false;
    bool m_currentValid = false;
    // Saved shares of the items changed since the last save, by id.
    QHash<QUuid, SidebarHistoryCounts> m_before;
    bool m_beforeComplete = true; // false: an item changed whose saved share could not be read
    int m_fullCounts = 0;
};
