#pragma once

#include "platform/store/AggregateResults.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/FetchedValues.h"
#include "platform/store/ModelChanges.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/SetAsideState.h"
#include "platform/store/StoreResult.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class BinaryValueReader;
class ModelAggregates;
class ModelSaveWriter;
class ObjectLoader;
class ObjectRegistry;
class RelationshipGraphs;
class SetAsideRows;
class SqliteDatabase;
class StoreQueryBuilder;

// The one place where stored objects are inserted, changed, deleted, fetched and saved. Every
// row has at most one object in a context. Changes stay pending until save(); rollback() puts
// every object back to its last saved values.
//
// A context, its connection and its objects belong to the thread that made the context: it is
// used and destroyed there only, and its objects are read and changed there only (an object not
// in a context yet may be made on any thread and handed over before it is inserted). The main
// context lives on the main thread; the store writer and each store session make their own on
// their own threads, over connections of their own, sharing only the schema and the set-aside
// state (which is safe to share). Autosave is a queued call on that thread: a context on a
// thread without an event loop turns it off.
//
// The context keeps an object alive only while it has unsaved changes (inserted, changed or
// deleted); otherwise whoever fetched it owns it, and it is freed when the last of them lets it
// go. A later fetch of its row makes a new object from the store.
class ModelContext : public QObject {
    Q_OBJECT

public:
    // Lets tests make a save or fetch fail: answer an error to fail the operation.
    using FailureInjector = std::function<std::optional<StoreError>(StoreOperation)>;

    // Contexts of one store share its set-aside state; without one, the context makes its own.
    ModelContext(std::shared_ptr<const Schema> schema, std::shared_ptr<SqliteDatabase> database,
                 QObject *parent = nullptr, std::shared_ptr<SetAsideState> setAside = nullptr);
    ~ModelContext() override;

    const Schema &schema() const { return *m_schema; }
    std::shared_ptr<const Schema> sharedSchema() const { return m_schema; }
    std::shared_ptr<SetAsideState> sharedSetAsideState() const;
    // The connection, for a reader that opens its own connection to the same file.
    std::shared_ptr<SqliteDatabase> sharedDatabase() const { return m_db; }
    bool isReadOnly() const;

    void insert(const PersistentModelPtr &object);
    // Deletes the object (the platform's "delete"); deleting an unsaved insertion cancels it.
    void remove(const PersistentModelPtr &object);

    template <typename T> StoreResult<QList<std::shared_ptr<T>>> fetch(const FetchDescriptor<T> &descriptor) {
        auto result = fetchObjects(descriptor);
        if (!result)
            return result.error();
        QList<std::shared_ptr<T>> typed;
        typed.reserve(result->size());
        for (const PersistentModelPtr &object : *result)
            typed.append(std::static_pointer_cast<T>(object));
        return typed;
    }
    StoreResult<QList<PersistentModelPtr>> fetchObjects(const FetchRequest &request);
    // The objects of these rows, in the order of `keys`; keys of rows not stored (or deleted in this
    // context) are left out. Objects already in memory are reused as they are; the others load the
    // given attributes at once (binary values always load on demand; nothing: all other attributes).
    StoreResult<QList<PersistentModelPtr>>
    fetchObjects(int entity, const QVector<qint64> &keys,
                 const std::optional<QVector<int>> &propertiesToFetch = std::nullopt);
    template <typename T>
    StoreResult<QList<std::shared_ptr<T>>>
    fetch(const QVector<qint64> &keys, const std::optional<QVector<int>> &propertiesToFetch = std::nullopt) {
        auto result = fetchObjects(T::entityIndex(), keys, propertiesToFetch);
        if (!result)
            return result.error();
        QList<std::shared_ptr<T>> typed;
        typed.reserve(result->size());
        for (const PersistentModelPtr &object : *result)
            typed.append(std::static_pointer_cast<T>(object));
        return typed;
    }
    StoreResult<qint64> fetchCount(const FetchRequest &request);
    // The keys and the given values of the matching saved rows in the request's order, without
    // making objects (lists of many rows). Without a sort the rows come in storing order (ascending
    // keys); with one, rows with equal sort keys come in no fixed order (fetch the sort keys to order
    // them), so that an index can serve the order. Unsaved changes take no part, whatever the
    // request says.
    StoreResult<FetchedValues> fetchValues(const FetchRequest &request,
                                           const QVector<FetchedColumn> &columns);
    // The sum of an integer attribute over the matching objects (0 when none match), computed by
    // the store without loading objects; unsaved changes take part as in fetchCount. A sum beyond
    // the 64-bit range is an error, as SQLite reports it.
    StoreResult<qint64> fetchSum(const FetchRequest &request, int attribute);
    // Counts per value of a text attribute, keyed by the ASCII lower-cased value (NULL under a null key).
    StoreResult<QHash<QString, qint64>> fetchLowercasedGroupCounts(const FetchRequest &request,
                                                                   int attribute);

    using GroupCount = StoreGroupCount;
    // Counts per combination of the exact values of the attributes (no case folding), computed by
    // the store without loading objects; unsaved changes take part as in fetchCount. Groups whose
    // count is 0 are left out.
    StoreResult<QList<GroupCount>> fetchGroupCounts(const FetchRequest &request,
                                                    const QVector<int> &attributes);
    // Per value of an attribute of the relationship's destinations: how many matching source objects
    // relate to at least one destination with that value (a source related twice counts once).
    // Unsaved changes of the sources, the destinations and the relationship take part.
    StoreResult<QList<GroupCount>> fetchRelatedGroupCounts(const FetchRequest &request, int relationship,
                                                           int destinationAttribute);

    // Sets rows aside, in one transaction, without loading or rewriting them: the store keeps them,
    // but every fetch by predicate, count and sum leaves them out, as if deleted, until they are put
    // back or deleted (a deletion that can still be undone). Keys of rows that do not exist are
    // ignored. Announced with didSave as deletions of the rows set aside; a failure is reported with
    // saveFailed, as for save(), and changes nothing. Objects of those rows stay as they are.
    std::optional<StoreError> setAsideRows(int entity, const QVector<qint64> &keys);
    // Puts rows set aside back, announced with didSave as insertions; other keys are ignored.
    std::optional<StoreError> putBackRows(int entity, const QVector<qint64> &keys);
    // The keys of the rows set aside (also by earlier runs): all, ascending, or those among the
    // given keys, in their order.
    StoreResult<QVector<qint64>> setAsideKeys(int entity,
                                              const std::optional<QVector<qint64>> &among = std::nullopt);

    using SizeSum = StoreSizeSum;
    // Per ASCII-lower-cased value of a text attribute (a null value under a null key): how many
    // matching saved rows there are and the sum of their sizes, computed by the store without
    // loading objects or binary values. A row's size is its integer `sizeAttribute` where that is
    // above 0, else the byte lengths of `fallbackAttributes` added up (texts as UTF-8, binary
    // values by their stored length, absent values as 0). Unsaved changes take no part.
    StoreResult<QHash<QString, SizeSum>> fetchLowercasedSizeSums(const FetchRequest &request,
                                                                 int groupAttribute, int sizeAttribute,
                                                                 const QVector<int> &fallbackAttributes);

    // Deletes every row of the entity in one transaction: rows set aside included, with their
    // relationships and binary values, and the entity's substring index emptied as a whole rather
    // than row by row. Objects of those rows become removed. Announced with didSave as deletions
    // of the rows (and updates of the objects they were related to); a failure is reported with
    // saveFailed, as for save(), and changes nothing. Refused while objects of the entity, or
    // relationships touching it, have unsaved changes: save first.
    std::optional<StoreError> deleteAllRows(int entity);

    // Another connection of this process has committed these changes (a session's import):
    // objects of deleted rows become removed, objects of updated rows without unsaved changes
    // read their values again, the relationships are read again (unsaved changes to them kept),
    // and the changes are announced with didSave.
    void adoptExternalChanges(const ModelChanges &changes);

    // While held, every write of this context (save, setting rows aside or back, deleting all rows)
    // fails at once with a Busy error and leaves its changes pending; released, pending changes are
    // saved on the next turn of the event loop when autosave is on.
    void setWritesHeld(bool held);
    bool writesHeld() const { return m_writesHeld; }

    // A number that changes whenever another connection commits to the store, and never for this
    // context's own saves: a cache of saved rows kept in step with didSave compares it to learn
    // that rows changed behind its back.
    StoreResult<qint64> dataVersion();

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure the error is returned and the
    // changes stay pending.
    std::optional<StoreError> save();
    void rollback();

    // Pending changes are saved on the next turn of the event loop (on by default).
    bool autosaveEnabled() const { return m_autosaveEnabled; }
    void setAutosaveEnabled(bool enabled);

    void setFailureInjector(FailureInjector injector) { m_failureInjector = std::move(injector); }

    // Takes detached objects whose rows another connection of the same store has just inserted as
    // saved, unchanged objects of their rows, and announces them with didSave. An object a fetch
    // made of such a row meanwhile gives its place to the given one.
    void adoptSavedObjects(const QList<QPair<PersistentModelPtr, qint64>> &objects);

    // Reads binary values on other threads (PersistentModel::deferredBinary); none for a store in
    // memory, whose values are read on the main thread.
    std::shared_ptr<BinaryValueReader> binaryValueReader() const { return m_binaryValueReader; }
    void setBinaryValueReader(std::shared_ptr<BinaryValueReader> reader) {
        m_binaryValueReader = std::move(reader);
    }

    // Whether rows another connection of this process has committed are still to be adopted (the
    // store writer's, see adoptSavedObjects): a newer data version may be theirs, explained once
    // they come with didSave. The writer sets the question as it starts and clears it as it ends.
    bool awaitsAdoption() const { return m_awaitsAdoption && m_awaitsAdoption(); }
    void setAdoptionProbe(std::function<bool()> probe) { m_awaitsAdoption = std::move(probe); }

    // The registered object of a row, if any is still in memory; never reads the store.
    PersistentModelPtr registeredObject(int entity, qint64 key) const;
    // Objects of all entities this context knows in memory, held by it or by others.
    qsizetype registeredObjectCount() const;

Q_SIGNALS:
    void didSave(const ModelChanges &changes);
    // A save failed; its changes stay pending.
    void saveFailed(const StoreError &error);
    void didRollback();
    // An attribute or relationship of a registered object changed (before any save).
    void objectDidChange(PersistentModel *object);

private:
    friend class PersistentModel;

    std::optional<StoreError> injectedFailure(StoreOperation operation) const;
    // The refusals every write shares: a read-only store, then writes held.
    std::optional<StoreError> writeRefusal() const;
    std::optional<StoreError> heldError() const;
    // The bodies of the writes: everything but telling the failure.
    std::optional<StoreError> writePendingChanges();
    std::optional<StoreError> writeSetAside(int entity, const QVector<qint64> &keys, bool aside);
    std::optional<StoreError> removeAllRows(int entity);
    void announceChanges(const ModelChanges &changes);

    // Called by the objects.
    void forget(const PersistentModel *object);
    void faultIn(PersistentModel *object);
    QVariant loadBinary(const PersistentModel *object, int attribute);
    void captureCommitted(PersistentModel *object);
    void noteChanged(PersistentModel *object);
    QList<PersistentModelPtr> relatedObjects(const PersistentModel *object, int relationship,
                                             bool sourceSide);
    void setRelatedObjects(PersistentModel *object, int relationship, bool sourceSide,
                           const QList<PersistentModelPtr> &objects);
    void adoptDetachedRelations(PersistentModel *object);

    void scheduleAutosave();
    void autosave();

    std::shared_ptr<const Schema> m_schema;
    std::shared_ptr<SqliteDatabase> m_db;
    std::shared_ptr<BinaryValueReader> m_binaryValueReader;
    std::function<bool()> m_awaitsAdoption;
    // The parts, each with one job; they refer to one another and to the schema and connection
    // above, so they are made after and destroyed before those.
    std::unique_ptr<ObjectRegistry> m_registry;
    std::unique_ptr<RelationshipGraphs> m_graphs;
    std::unique_ptr<SetAsideRows> m_setAside;
    std::unique_ptr<StoreQueryBuilder> m_query;
    std::unique_ptr<ObjectLoader> m_loader;
    std::unique_ptr<ModelAggregates> m_aggregates;
    std::unique_ptr<ModelSaveWriter> m_saveWriter;
    bool m_autosaveEnabled = true;
    bool m_autosaveScheduled = false;
    bool m_writesHeld = false;
    FailureInjector m_failureInjector;
};
