/*
 * Keeps objects in memory in step with the rows of one store. Insertions, removals, value changes
 * and new relations are only recorded at first, and a queued autosave or an explicit save() hands
 * them to the save writer together; rollback() takes them back instead. Setting rows aside and
 * deleting all rows of an entity skip that stage and write at once. What another connection has
 * already written comes in through adoptSavedObjects() and adoptExternalChanges(), which adjust
 * the objects without writing again. All these writes and adoptions end in announceChanges(), so a
 * listener of didSave learns of them in one form.
 */
#include "platform/store/ModelContext.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelAggregates.h"
#include "platform/store/ModelSaveWriter.h"
#include "platform/store/ObjectLoader.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/RelationshipGraphs.h"
#include "platform/store/SetAsideRows.h"
#include "platform/store/StoreLogging.h"
#include "platform/store/StoreQueryBuilder.h"

#include <QMetaObject>

// The context is a front: the identity map and change tracking live in ObjectRegistry, the
// relationship lists in RelationshipGraphs, reads in ObjectLoader (with the SQL of
// StoreQueryBuilder), sums and grouped counts in ModelAggregates, writes in ModelSaveWriter and
// rows set aside in SetAsideRows. What stays here ties them together: failure injection, held
// writes, autosave and the signals.

ModelContext::ModelContext(std::shared_ptr<const Schema> schema, std::shared_ptr<SqliteDatabase> database,
                           QObject *parent, std::shared_ptr<SetAsideState> setAside)
    : QObject(parent)
    , m_schema(std::move(schema))
    , m_db(std::move(database)) {
    // The helpers are built in the order of their dependencies, since each constructor below
    // dereferences the ones made before it: the graphs need the registry, the query builder needs
    // the rows set aside, the loader needs the query builder, and the aggregates need the graphs,
    // the loader and the query builder.
    const int entityCount = int(m_schema->entities.size());
    m_registry = std::make_unique<ObjectRegistry>(this, entityCount);
    m_graphs = std::make_unique<RelationshipGraphs>(*m_schema, *m_db, *m_registry);
    // A state passed in is shared with whoever else holds it, so contexts given the same one work
    // from a single record of the rows set aside. Without one, the context starts a record of its
    // own, sized by the number of entities.
    m_setAside = std::make_unique<SetAsideRows>(
        *m_schema, *m_db, setAside ? std::move(setAside) : std::make_shared<SetAsideState>(entityCount));
    m_query = std::make_unique<StoreQueryBuilder>(*m_schema, *m_setAside);
    m_loader = std::make_unique<ObjectLoader>(this, *m_schema, *m_db, *m_registry, *m_query);
    m_aggregates =
        std::make_unique<ModelAggregates>(*m_schema, *m_db, *m_registry, *m_graphs, *m_loader, *m_query);
    m_saveWriter = std::make_unique<ModelSaveWriter>(*m_schema, *m_db, *m_registry, *m_graphs);
}

ModelContext::~ModelContext() {
    // Objects may outlive the context; they keep their loaded values and forget the store.
    for (const PersistentModelPtr &object : m_registry->liveObjects()) {
        // An object that outlives the context would otherwise keep a dangling pointer and follow
        // it at its next access.
        object->m_context = nullptr;
        object->m_detachedRelations.clear();
    }
}

bool ModelContext::isReadOnly() const {
    return m_db->isReadOnly();
}

std::shared_ptr<SetAsideState> ModelContext::sharedSetAsideState() const {
    return m_setAside->state();
}

// Stands at the head of the fetches and the writes, so that an error can be produced before the
// database is touched. Without an injector nothing fails here.
std::optional<StoreError> ModelContext::injectedFailure(StoreOperation operation) const {
    if (m_failureInjector)
        return m_failureInjector(operation);
    return std::nullopt;
}

PersistentModelPtr ModelContext::registeredObject(int entity, qint64 key) const {
    return m_registry->object(entity, key);
}

qsizetype ModelContext::registeredObjectCount() const {
    return m_registry->objectCount();
}

// ---- Changes ---------------------------------------------------------------------------------

void ModelContext::forget(const PersistentModel *object) {
    m_registry->forget(object);
}

// Takes an object into the context under a temporary key; its row is written by the next save.
// What happens depends on the state: one already inserted or registered is left as it is, one
// pending deletion is kept after all, and a detached or removed one becomes a new insertion. Null
// is ignored, and so is an object of another context, because its key means something only there.
void ModelContext::insert(const PersistentModelPtr &object) {
    if (!object)
        return;
    if (object->m_context && object->m_context != this) {
        qCWarning(lcStore) << "Ignored the insertion of an object that belongs to another context";
        return;
    }
    switch (object->m_state) {
    case PersistentModel::State::Inserted:
    case PersistentModel::State::Registered:
        return;
    case PersistentModel::State::Deleted:
        // Inserting a deleted object takes the deletion back.
        object->m_state = PersistentModel::State::Registered;
        m_registry->deleted().remove(object.get());
        m_registry->releaseIfSettled(object.get());
        scheduleAutosave();
        return;
    case PersistentModel::State::Removed:
        // Its row is gone: it is stored again as a new row with the values it still holds.
        for (auto &field : object->m_fields) {
            if (!field.loaded) {
                field.value = QVariant();
                field.binarySize = -1;
                field.loaded = true;
            }
        }
        // The saved values belonged to the row that is gone; a new insertion has no earlier state
        // to compare with or return to.
        object->m_committed.reset();
        break;
    case PersistentModel::State::Detached:
        break;
    }
    // Context, key and state are set before the object is registered and before its relations are
    // adopted, because the registry and the relationship lists file it by key. It also ends
    // cycles: if A relates to B and B back to A, inserting A inserts B, and B then finds A already
    // inserted instead of inserting it again.
    object->m_context = this;
    object->m_key = m_registry->takeTemporaryKey();
    object->m_state = PersistentModel::State::Inserted;
    m_registry->add(object);
    m_registry->inserted().append(object.get());
    m_registry->retain(object.get());
    adoptDetachedRelations(object.get());
    scheduleAutosave();
}

// Undoes an insertion that was never saved, or marks a stored object for deletion by the next
// save. An object of another context, or one already marked deleted, is left alone without a
// signal.
void ModelContext::remove(const PersistentModelPtr &object) {
    if (!object || object->m_context != this)
        return;
    switch (object->m_state) {
    case PersistentModel::State::Inserted: {
        // The relations and the registry entry are found through the key, so both go before the
        // key is set to 0. The object ends up detached and can be inserted again as a new one.
        m_graphs->removeObject(object.get());
        m_registry->inserted().removeOne(object.get());
        m_registry->removeEntry(object->m_entity, object->m_key);
        object->m_state = PersistentModel::State::Detached;
        object->m_context = nullptr;
        object->m_key = 0;
        m_registry->release(object.get());
        break;
    }
    case PersistentModel::State::Registered:
        m_graphs->removeObject(object.get());
        // The row still exists until the save, so the object keeps its key and context, and the
        // registry holds on to it even if the caller lets go.
        object->m_state = PersistentModel::State::Deleted;
        m_registry->deleted().insert(object.get());
        m_registry->retain(object.get());
        break;
    default:
        return;
    }
    Q_EMIT objectDidChange(object.get());
    scheduleAutosave();
}

// Keeps a copy of the values as last saved, for rollback() to restore. It has to run before a new
// value is put into m_fields, and only the first call copies: if a value goes from 1 to 2 and then
// to 3 without a save, the copy still holds 1. An object enters the updated set together with its
// copy, which rollback() relies on.
void ModelContext::captureCommitted(PersistentModel *object) {
    if (object->m_committed)
        return;
    faultIn(object); // so that the saved values are complete
    object->m_committed = object->m_fields;
    m_registry->updated().insert(object);
    m_registry->retain(object);
}

void ModelContext::noteChanged(PersistentModel *object) {
    Q_EMIT objectDidChange(object);
    scheduleAutosave();
}

// Enabling schedules a run at once for changes made while autosave was off. Disabling does not
// recall a run already queued; autosave() checks the flag again and does nothing.
void ModelContext::setAutosaveEnabled(bool enabled) {
    m_autosaveEnabled = enabled;
    if (enabled)
        scheduleAutosave();
}

// Queues the save for the next turn of the event loop, so a series of changes made in one go ends
// in a single save. The flag keeps further changes from queuing more runs, and the thread of the
// context needs a running event loop for the call to arrive.
void ModelContext::scheduleAutosave() {
    if (!m_autosaveEnabled || m_autosaveScheduled)
        return;
    m_autosaveScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::autosave, Qt::QueuedConnection);
}

void ModelContext::autosave() {
    // Cleared before saving, so that a change made by a slot during the save can queue another
    // run. An explicit save may have written everything in the meantime, hence the second look at
    // hasChanges().
    m_autosaveScheduled = false;
    if (!m_autosaveEnabled || !hasChanges())
        return;
    if (auto error = save())
        qCWarning(lcStore).noquote() << "Autosave failed:" << error->description();
}

bool ModelContext::hasChanges() const {
    return m_registry->hasValueChanges() || m_graphs->hasChanges();
}

// Returns objects and relations to their last saved state: insertions become detached objects,
// changed values are replaced by their copies and deletions are taken back. The registry's lists
// hold plain pointers, so the references taken over in the first step must live until the end of
// the method; otherwise an object that nobody else holds could be freed while the loops still use
// it.
void ModelContext::rollback() {
    // Nothing stays pending: the objects are let go once their states are set.
    const auto released = m_registry->takeAllRetained();
    for (PersistentModel *object : std::as_const(m_registry->inserted())) {
        m_registry->removeEntry(object->m_entity, object->m_key);
        object->m_state = PersistentModel::State::Detached;
        object->m_context = nullptr;
        object->m_key = 0;
        object->m_detachedRelations.clear();
    }
    m_registry->inserted().clear();
    for (PersistentModel *object : std::as_const(m_registry->updated())) {
        // Relies on captureCommitted() having made a copy for whatever is in the updated set; an
        // object without one must not be in there.
        object->m_fields = *object->m_committed;
        object->m_committed.reset();
    }
    m_registry->updated().clear();
    for (PersistentModel *object : std::as_const(m_registry->deleted()))
        object->m_state = PersistentModel::State::Registered;
    m_registry->deleted().clear();
    // Done before the signal, so that a slot reading relations sees the restored lists.
    m_graphs->rollback();
    Q_EMIT didRollback();
}

// ---- Loading and fetching --------------------------------------------------------------------

void ModelContext::faultIn(PersistentModel *object) {
    m_loader->faultIn(object);
}

QVariant ModelContext::loadBinary(const PersistentModel *object, int attribute) {
    return m_loader->loadBinary(object, attribute);
}

StoreResult<QList<PersistentModelPtr>> ModelContext::fetchObjects(const FetchRequest &request) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_loader->fetch(request);
}

StoreResult<QList<PersistentModelPtr>>
ModelContext::fetchObjects(int entity, const QVector<qint64> &keys,
                           const std::optional<QVector<int>> &propertiesToFetch) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_loader->fetch(entity, keys, propertiesToFetch);
}

StoreResult<FetchedValues> ModelContext::fetchValues(const FetchRequest &request,
                                                     const QVector<FetchedColumn> &columns) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_loader->fetchValues(request, columns);
}

// Counts through the grouped query with attribute -1, which stands for no grouping, and reads the
// one total filed under the null string. When there is no such entry, the hash answers 0. The
// failure injection takes place in the call, so it is not repeated here.
StoreResult<qint64> ModelContext::fetchCount(const FetchRequest &request) {
    auto counts = fetchLowercasedGroupCounts(request, -1);
    if (!counts)
        return counts.error();
    return counts->value(QString());
}

// SQLite changes this number when another connection has committed to the file, but not for
// commits of this connection. Only two answers from the same context can be compared; the number
// itself says nothing.
StoreResult<qint64> ModelContext::dataVersion() {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(QStringLiteral("PRAGMA data_version"), &error);
    if (!statement)
        return *error;
    SqliteStatementScope scope(statement);
    if (statement->step() != SqliteStatement::StepResult::Row)
        return statement->error(QStringLiteral("data version"));
    return statement->columnInt64(0);
}

StoreResult<qint64> ModelContext::fetchSum(const FetchRequest &request, int attribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_aggregates->sum(request, attribute);
}

StoreResult<QHash<QString, qint64>> ModelContext::fetchLowercasedGroupCounts(const FetchRequest &request,
                                                                             int attribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_aggregates->lowercasedGroupCounts(request, attribute);
}

StoreResult<QList<ModelContext::GroupCount>> ModelContext::fetchGroupCounts(const FetchRequest &request,
                                                                            const QVector<int> &attributes) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_aggregates->groupCounts(request, attributes);
}

StoreResult<QList<ModelContext::GroupCount>>
ModelContext::fetchRelatedGroupCounts(const FetchRequest &request, int relationship,
                                      int destinationAttribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_aggregates->relatedGroupCounts(request, relationship, destinationAttribute);
}

StoreResult<QHash<QString, ModelContext::SizeSum>>
ModelContext::fetchLowercasedSizeSums(const FetchRequest &request, int groupAttribute, int sizeAttribute,
                                      const QVector<int> &fallbackAttributes) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_aggregates->lowercasedSizeSums(request, groupAttribute, sizeAttribute, fallbackAttributes);
}

// ---- Relationships ---------------------------------------------------------------------------

QList<PersistentModelPtr> ModelContext::relatedObjects(const PersistentModel *object, int relationship,
                                                       bool sourceSide) {
    const RelationshipDescription &description = m_schema->relationships[relationship];
    const RelationshipGraph &g = m_graphs->graph(relationship);
    // A graph stores its lists in one direction, from a source key to its destination keys. From
    // the source side one lookup is enough, and a source without an entry has an empty list.
    if (sourceSide)
        return m_loader->resolve(description.destinationEntity, g.current.value(object->m_key));
    // From the destination side there is no index, so every source's list is searched, and the
    // cost grows with the whole relationship rather than with the number of results.
    QVector<qint64> sources;
    for (auto it = g.current.cbegin(); it != g.current.cend(); ++it) {
        if (it.value().contains(object->m_key))
            sources.append(it.key());
    }
    // Stored objects by key, then unsaved ones in insertion order.
    std::sort(sources.begin(), sources.end(), [](qint64 a, qint64 b) {
        // Positive keys belong to stored rows, and temporary keys count downwards from below zero.
        // The sources 9, -2, 3 and -1 therefore come out as 3, 9, -1, -2.
        if ((a > 0) != (b > 0))
            return a > 0;
        return a > 0 ? a < b : a > b;
    });
    return m_loader->resolve(description.sourceEntity, sources);
}

// Replaces all relations of one object from either side, changing the lists in memory and marking
// the affected sources for the next save. The object must already have its key in this context,
// since the lists are filed by it. Null entries, objects of the wrong entity, of another context
// or pending deletion are skipped, and duplicates count once.
void ModelContext::setRelatedObjects(PersistentModel *object, int relationship, bool sourceSide,
                                     const QList<PersistentModelPtr> &objects) {
    const RelationshipDescription &description = m_schema->relationships[relationship];
    RelationshipGraph &g = m_graphs->graph(relationship);
    const int otherEntity = sourceSide ? description.destinationEntity : description.sourceEntity;
    QVector<qint64> keys;
    QList<PersistentModelPtr> touched; // held while their change is told
    for (const PersistentModelPtr &other : objects) {
        if (!other || other->m_entity != otherEntity)
            continue;
        if (other->m_state == PersistentModel::State::Detached ||
            other->m_state == PersistentModel::State::Removed)
            insert(other); // relating an object stores it too
        if (other->m_context != this || other->m_state == PersistentModel::State::Deleted)
            continue;
        if (!keys.contains(other->m_key))
            keys.append(other->m_key);
    }
    if (sourceSide) {
        // Read only after the loop above: inserting a related object adopts its own waiting
        // relations, which may change this same graph.
        const QVector<qint64> old = g.current.value(object->m_key);
        // The order counts as part of the relation: going from 4, 5 to 5, 4 is a change, while an
        // identical list causes no write and no signal.
        if (old == keys)
            return;
        g.current[object->m_key] = keys;
        g.dirtySources.insert(object->m_key);
        // Objects dropped from the list and objects now in it both see their other side change, so
        // both are told. Those not in memory have nobody to tell.
        for (qint64 key : old + keys) {
            if (PersistentModelPtr other = registeredObject(otherEntity, key))
                touched.append(other);
        }
    } else {
        // Seen from the destination, the relation is spread over the lists of many sources, so
        // each is edited in place and only those that really change are marked. For object 7 with
        // 3: [7, 8] and 5: [7], asking for the sources 5 and 6 leaves 3: [8], keeps 5 as it is and
        // gives 6: [7]; sources 3 and 6 become dirty.
        for (auto it = g.current.begin(); it != g.current.end(); ++it) {
            const bool wanted = keys.contains(it.key());
            const bool present = it.value().contains(object->m_key);
            if (present && !wanted) {
                it.value().removeAll(object->m_key);
                g.dirtySources.insert(it.key());
                if (PersistentModelPtr other = registeredObject(otherEntity, it.key()))
                    touched.append(other);
            }
        }
        for (qint64 key : std::as_const(keys)) {
            QVector<qint64> &list = g.current[key];
            if (!list.contains(object->m_key)) {
                list.append(object->m_key);
                g.dirtySources.insert(key);
                if (PersistentModelPtr other = registeredObject(otherEntity, key))
                    touched.append(other);
            }
        }
    }
    // The signals wait until the lists are complete, so that a slot reading the relation from
    // either end finds its final form.
    Q_EMIT objectDidChange(object);
    for (const PersistentModelPtr &other : std::as_const(touched))
        Q_EMIT objectDidChange(other.get());
    scheduleAutosave();
}

// Applies the relations an object was given before it had a context. The list is emptied first and
// a local copy is walked, because setRelatedObjects() can insert further objects and come back
// into this method for them.
void ModelContext::adoptDetachedRelations(PersistentModel *object) {
    if (object->m_detachedRelations.isEmpty())
        return;
    const auto relations = std::exchange(object->m_detachedRelations, {});
    // Relationship and side are packed into one number, twice the relationship index plus 1 for
    // the destination side: 6 is relationship 3 from the source side, 7 the same one from the
    // destination side.
    for (auto it = relations.cbegin(); it != relations.cend(); ++it)
        setRelatedObjects(object, it.key() / 2, it.key() % 2 == 0, it.value());
}

// ---- Saving ----------------------------------------------------------------------------------

std::optional<StoreError> ModelContext::save() {
    std::optional<StoreError> error = writePendingChanges();
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

// Prepares the pending changes, writes them and announces them only after the write has succeeded.
// The failure comes back to save(), which tells the listeners.
std::optional<StoreError> ModelContext::writePendingChanges() {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    ModelSaveWriter::Work work; // holds the objects let go of until the save has been told
    if (auto error = m_saveWriter->prepare(work))
        return error;
    // Checked before the hold, so a save with nothing to write succeeds even while writes are
    // held.
    if (!work.hasWrites) {
        m_saveWriter->forgetUndoneChanges();
        return std::nullopt;
    }
    if (auto error = heldError())
        return error;
    auto changes = m_saveWriter->write(work);
    if (!changes)
        return changes.error();
    announceChanges(*changes);
    return std::nullopt;
}

// Takes in objects whose rows were already written elsewhere, under the keys they got there. They
// become registered at once, with no temporary key and no pending insertion, so they are not
// written a second time. Only detached objects with a positive key qualify; one listed twice is
// taken once, as it has a context by then.
void ModelContext::adoptSavedObjects(const QList<QPair<PersistentModelPtr, qint64>> &objects) {
    ModelChanges changes;
    for (const auto &[object, key] : objects) {
        if (!object || object->m_context || object->m_state != PersistentModel::State::Detached || key <= 0)
            continue;
        object->m_context = this;
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        object->m_committed.reset();
        ObjectRegistry::forgetSavedBytes(object.get());
        m_registry->add(object);
        changes.inserted.append(ObjectRegistry::entryOf(object.get(), key));
    }
    announceChanges(changes);
}

void ModelContext::announceChanges(const ModelChanges &changes) {
    if (!changes.isEmpty())
        Q_EMIT didSave(changes);
}

// ---- Rows set aside --------------------------------------------------------------------------

std::optional<StoreError> ModelContext::setAsideRows(int entity, const QVector<qint64> &keys) {
    std::optional<StoreError> error = writeSetAside(entity, keys, true);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::putBackRows(int entity, const QVector<qint64> &keys) {
    std::optional<StoreError> error = writeSetAside(entity, keys, false);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

// Shared by setting aside and putting back; both write at once rather than with the next save. An
// empty list succeeds before the refusal is considered, so it is no error even on a read-only
// store. The entries the write returns are announced, not the keys asked for.
std::optional<StoreError> ModelContext::writeSetAside(int entity, const QVector<qint64> &keys, bool aside) {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    if (keys.isEmpty())
        return std::nullopt;
    if (auto error = writeRefusal())
        return error;
    auto entries = m_setAside->write(entity, keys, aside);
    if (!entries)
        return entries.error();
    // To everyone who keeps saved rows, a row set aside went and a row put back came.
    ModelChanges changes;
    (aside ? changes.deleted : changes.inserted) = *entries;
    announceChanges(changes);
    return std::nullopt;
}

StoreResult<QVector<qint64>> ModelContext::setAsideKeys(int entity,
                                                        const std::optional<QVector<qint64>> &among) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    return m_setAside->keys(entity, among);
}

// ---- Whole-store operations ------------------------------------------------------------------

std::optional<StoreError> ModelContext::writeRefusal() const {
    if (m_db->isReadOnly())
        return StoreError::make(StoreError::Kind::ReadOnly,
                                QStringLiteral("This store was opened read-only"));
    return heldError();
}

std::optional<StoreError> ModelContext::heldError() const {
    if (!m_writesHeld)
        return std::nullopt;
    return StoreError::make(
        StoreError::Kind::Busy,
        QStringLiteral(
            "The history store is busy with a change of the whole history; the change waits for it"));
}

// An autosave that ran during the hold was refused and does not repeat itself, so the release has
// to queue a new one for what is still pending. With autosave off, those changes wait for the next
// explicit save.
void ModelContext::setWritesHeld(bool held) {
    if (m_writesHeld == held)
        return;
    m_writesHeld = held;
    if (!held && hasChanges())
        scheduleAutosave();
}

std::optional<StoreError> ModelContext::deleteAllRows(int entity) {
    std::optional<StoreError> error = removeAllRows(entity);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

// Deletes in the store immediately, so a hold or a read-only store refuses it outright and nothing
// is kept for later.
std::optional<StoreError> ModelContext::removeAllRows(int entity) {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    if (auto error = writeRefusal())
        return error;
    auto changes = m_saveWriter->deleteAllRows(entity);
    if (!changes)
        return changes.error();
    announceChanges(*changes);
    return std::nullopt;
}

// Brings the objects in memory in line with what another connection has committed. Inserted rows
// need no step here, as no object stands for them yet; they are only passed on in the
// announcement.
void ModelContext::adoptExternalChanges(const ModelChanges &changes) {
    QList<PersistentModelPtr> released; // freed, if nobody else holds them, once this is done
    for (const ModelChanges::Entry &entry : changes.deleted) {
        const PersistentModelPtr object = registeredObject(entry.entity, entry.key);
        if (!object)
            continue;
        // A row deleted elsewhere wins over pending changes here. The object leaves all the
        // registry's lists before its reference is moved to the local list, since those lists hold
        // plain pointers that must not outlive it. It ends up removed rather than detached, which
        // makes insert() fill in the values it never loaded.
        m_graphs->removeObject(object.get());
        m_registry->removeEntry(entry.entity, entry.key);
        m_registry->inserted().removeOne(object.get());
        m_registry->updated().remove(object.get());
        m_registry->deleted().remove(object.get());
        if (const PersistentModelPtr held = m_registry->takeRetained(object.get()))
            released.append(held);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        object->m_context = nullptr;
    }
    for (const ModelChanges::Entry &entry : changes.updated) {
        const PersistentModelPtr object = registeredObject(entry.entity, entry.key);
        // An object with pending changes keeps its values, so an edit in progress is not
        // overwritten by the reload.
        if (!object || object->hasChanges())
            continue;
        // Read again when next asked for.
        const EntityDescription &description = object->entityDescription();
        // The fields stand in the same order as the attributes of the entity, so one index serves
        // both.
        for (int i = 0; i < description.attributes.size(); ++i) {
            if (description.attributes[i].type != AttributeType::Binary)
                object->m_fields[i].loaded = false;
        }
    }
    // Relations may have changed with the rows, so the lists are brought up to date before
    // listeners hear of the changes and read them.
    m_graphs->reload();
    announceChanges(changes);
}
