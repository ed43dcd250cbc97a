#include "sidebar/SidebarCountsLedger.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelChanges.h"
#include "platform/store/ModelContext.h"

SidebarCountsLedger::SidebarCountsLedger(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context) {
    connect(&m_context, &ModelContext::objectDidChange, this, &SidebarCountsLedger::noteChange);
    connect(&m_context, &ModelContext::didSave, this, &SidebarCountsLedger::applySave);
    connect(&m_context, &ModelContext::saveFailed, this, [this] { m_currentValid = false; });
    connect(&m_context, &ModelContext::didRollback, this, [this] {
        m_before.clear();
        m_beforeComplete = true;
        m_currentValid = false;
    });
}

std::optional<SidebarHistoryCounts> SidebarCountsLedger::savedShare(const QUuid &id, const Item *item) {
    // Found by its key and time, the saved row's share is read without reading the row (its text
    // may take megabytes); a time changed since the save finds no row, and the row is read by id.
    if (item && item->isLoaded(Item::Timestamp) && item->persistentKey() > 0) {
        auto share = SidebarHistoryCounts::fetchSaved(m_context, item->persistentKey(), item->timestamp());
        if (!share)
            return std::nullopt;
        if (*share)
            return **share;
    }
    auto share = SidebarHistoryCounts::fetch(m_context, Predicate::equal(Item::Id, id), false);
    if (!share)
        return std::nullopt;
    return *share;
}

void SidebarCountsLedger::noteChange(PersistentModel *object) {
    m_currentValid = false;
    if (!m_savedValid || !m_beforeComplete || object->entity() != Item::entityIndex())
        return;
    // An insertion has no saved share yet.
    if (object->persistentKey() == 0)
        return;
    const Item &item = *static_cast<Item *>(object);
    const QUuid id = item.id();
    if (m_before.contains(id))
        return;
    if (m_before.size() >= maxTrackedChanges) {
        m_beforeComplete = false;
        return;
    }
    // Read before the save: the store still holds the item's last saved values.
    if (auto share = savedShare(id, &item))
        m_before.insert(id, *share);
    else
        m_beforeComplete = false;
}

void SidebarCountsLedger::applySave(const ModelChanges &changes) {
    m_currentValid = false;
    const auto before = std::exchange(m_before, {});
    const bool complete = std::exchange(m_beforeComplete, true);
    if (!m_savedValid)
        return;
    const int itemEntity = Item::entityIndex();
    auto touchesCollections = [](const QVector<ModelChanges::Entry> &entries) {
        return std::any_of(entries.cbegin(), entries.cend(), [](const ModelChanges::Entry &e) {
            return e.entity == CategoryDefinition::entityIndex();
        });
    };
    // A deleted collection takes its memberships with it, of items this context may never have seen.
    if (!complete || touchesCollections(changes.deleted) ||
        changes.inserted.size() + changes.updated.size() + changes.deleted.size() > maxTrackedChanges) {
        m_savedValid = false;
        return;
    }
    for (const QVector<ModelChanges::Entry> *entries : {&changes.updated, &changes.deleted}) {
        for (const ModelChanges::Entry &entry : *entries) {
            if (entry.entity != itemEntity)
                continue;
            const auto share = before.constFind(entry.id);
            if (share == before.cend()) {
                // Changed without this context seeing it first (another connection, a replaced row).
                m_savedValid = false;
                return;
            }
            m_saved.add(*share, -1);
        }
    }
    for (const QVector<ModelChanges::Entry> *entries : {&changes.inserted, &changes.updated}) {
        for (const ModelChanges::Entry &entry : *entries) {
            if (entry.entity != itemEntity)
                continue;
            const PersistentModelPtr object = m_context.registeredObject(entry.entity, entry.key);
            const auto share = savedShare(entry.id, static_cast<const Item *>(object.get()));
            if (!share) {
                m_savedValid = false;
                return;
            }
            m_saved.add(*share, 1);
        }
    }
}

const SidebarHistoryCounts &SidebarCountsLedger::counts() {
    if (m_currentValid)
        return m_current;
    if (!m_savedValid) {
        ++m_fullCounts;
        auto saved = SidebarHistoryCounts::fetch(m_context, Predicate(), false);
        m_savedValid = bool(saved);
        m_saved = saved ? *saved : SidebarHistoryCounts();
        m_before.clear();
        m_beforeComplete = true;
    }
    if (!m_context.hasChanges()) {
        m_current = m_saved;
    } else {
        // Unsaved changes show as if saved; rare (a failed save), so counted in full.
        ++m_fullCounts;
        auto current = SidebarHistoryCounts::fetch(m_context);
        m_current = current ? *current : m_saved;
    }
    m_currentValid = true;
    return m_current;
}
