#pragma once

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/StoreResult.h"
#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncJournal.h"

#include <QDateTime>
#include <QList>

#include <optional>

class ModelContext;

// Between the history store and the sync records: the snapshot of what the store would
// synchronise, and the writing of winning remote entries into the store.
//
// Only text, link, code and colour items take part. Items and collections whose texts are
// sensitive, or whose entry would not fit in a record, stay on this computer: they are left out
// of the snapshot, and remote entries leave such items alone.
class CloudSyncStoreBridge {
public:
    // The payload of every synchronised item and collection, by record key. Reads no binary
    // value. A failed fetch is logged and answered; no partial snapshot is returned.
    static StoreResult<CloudSyncJournal::Snapshot> localSnapshot(ModelContext &context);

    // Writes winning remote entries (each valid, at most one per key) into the store and saves:
    // collections first, so that items can join collections of the same call, then items. A
    // remote item update keeps the item in those of its collections that stay on this computer.
    // New items are stamped `now`. On a failed fetch nothing changes; on a failed save the
    // changes are rolled back. Failures are logged and answered.
    static std::optional<StoreError> applyRemote(const QList<CloudSyncEntry> &entries, ModelContext &context,
                                                 const QDateTime &now = QDateTime::currentDateTimeUtc());

private:
    static void applyCollection(const CloudSyncEntry &entry, QList<CategoryDefinitionPtr> &collections,
                                ModelContext &context);
    static void updateItem(Item &item, const CloudSyncPayload &payload,
                           const QList<CategoryDefinitionPtr> &collections,
                           const QSet<const CategoryDefinition *> &localOnlyCollections);
};
