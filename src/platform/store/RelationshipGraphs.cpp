/*
 * Keeps each relationship's lists twice, as they stand now and as last saved, with a set of the
 * sources whose two lists may differ. A graph is read from its join table when graph() is first
 * asked for it. The questions about changes look only at the sources in dirtySources, so code that
 * edits a current list must add its source there. After a save remapKeys() makes the current lists
 * the saved ones; rollback() goes the other way.
 */
#include "platform/store/RelationshipGraphs.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreLogging.h"

RelationshipGraphs::RelationshipGraphs(const Schema &schema, SqliteDatabase &db,
                                       const ObjectRegistry &registry)
    : m_schema(schema)
    , m_db(db)
    , m_registry(registry) {
    m_graphs.resize(schema.relationships.size());
}

void RelationshipGraphs::takeOut(RelationshipGraph &graph, const RelationshipDescription &description,
                                 const PersistentModel *object) {
    // Both tests run, since a relationship may join an entity to itself and the object then stands
    // on both ends.
    if (object->entity() == description.sourceEntity && graph.current.contains(object->m_key)) {
        graph.current.remove(object->m_key);
        graph.dirtySources.insert(object->m_key);
    }
    if (object->entity() == description.destinationEntity) {
        // Nothing leads from a destination back to its sources, so the whole graph is walked. A
        // list left empty keeps its key, which reads the same as a missing one through value().
        for (auto it = graph.current.begin(); it != graph.current.end(); ++it) {
            if (it.value().removeAll(object->m_key) > 0)
                graph.dirtySources.insert(it.key());
        }
    }
}

RelationshipGraph &RelationshipGraphs::graph(int relationship) {
    RelationshipGraph &graph = m_graphs[relationship];
    if (graph.loaded || !m_db.isOpen())
        return graph;
    // Set before the query: if the statement cannot be prepared, the graph stays empty and later
    // calls return it without asking again, until reload() starts over.
    graph.loaded = true;
    const RelationshipDescription &description = m_schema.relationships[relationship];
    // The rowid order is what gives a list its order: the join table has no position column, and
    // rows inserted later get higher rowids.
    const QString sql =
        QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY rowid")
            .arg(description.sourceColumn, description.destinationColumn, description.joinTable);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not load relationships:" << error->description();
        return graph;
    }
    SqliteStatementScope scope(statement);
    while (statement->step() == SqliteStatement::StepResult::Row)
        graph.committed[statement->columnInt64(0)].append(statement->columnInt64(1));
    // Rows of objects deleted but not saved yet are not part of the current relationship.
    graph.current = graph.committed;
    // With 5 -> [8, 9] saved and object 8 deleted, current becomes 5 -> [9] and 5 is marked dirty,
    // while committed keeps both keys.
    for (PersistentModel *object : std::as_const(m_registry.deleted()))
        takeOut(graph, description, object);
    return graph;
}

void RelationshipGraphs::removeObject(const PersistentModel *object) {
    for (int r = 0; r < m_graphs.size(); ++r) {
        RelationshipGraph &g = m_graphs[r];
        if (!g.loaded)
            continue; // the join rows go with the row when the deletion is saved
        takeOut(g, m_schema.relationships[r], object);
    }
}

// A missing list equals an empty one here, so a new source without destinations is no change,
// while hasWrites() counts it for its negative key.
bool RelationshipGraphs::hasChanges() const {
    for (const RelationshipGraph &graph : m_graphs) {
        for (qint64 source : graph.dirtySources) {
            if (graph.current.value(source) != graph.committed.value(source))
                return true;
        }
    }
    return false;
}

bool RelationshipGraphs::hasWrites() const {
    for (const RelationshipGraph &g : m_graphs) {
        for (qint64 source : g.dirtySources) {
            if (g.sourceChanged(source))
                return true;
        }
    }
    return false;
}

bool RelationshipGraphs::hasWrites(const QVector<int> &relationships) const {
    for (int r : relationships) {
        const RelationshipGraph &g = m_graphs[r];
        for (qint64 source : g.dirtySources) {
            if (g.sourceChanged(source))
                return true;
        }
    }
    return false;
}

// The saved lists still hold the objects deleted since, so these return to their places too.
void RelationshipGraphs::rollback() {
    for (RelationshipGraph &graph : m_graphs) {
        graph.current = graph.committed;
        graph.dirtySources.clear();
    }
}

// The current lists stay as they are; without the marks, hasChanges() and hasWrites() answer false
// even where lists differ.
void RelationshipGraphs::forgetDirtySources() {
    for (RelationshipGraph &g : m_graphs)
        g.dirtySources.clear();
}

// The loaded flag is left alone, so a loaded graph stays known as empty and is not read again.
void RelationshipGraphs::clear(int relationship) {
    RelationshipGraph &g = m_graphs[relationship];
    g.current.clear();
    g.committed.clear();
    g.dirtySources.clear();
}

void RelationshipGraphs::remapKeys(const QHash<qint64, qint64> &newKeys) {
    // A temporary key without a row key becomes 0 and is dropped below: with -1 mapped to 12, the
    // list [-1, 7, -2] becomes [12, 7].
    auto rowKey = [&](qint64 key) { return key < 0 ? newKeys.value(key, 0) : key; };
    for (RelationshipGraph &g : m_graphs) {
        if (!g.loaded)
            continue;
        if (newKeys.isEmpty()) {
            // No temporary key to map: only the lists that changed are taken over, so a save costs
            // what it changed, not the size of the loaded graph.
            for (qint64 source : std::as_const(g.dirtySources)) {
                QVector<qint64> destinations;
                for (qint64 destination : g.current.value(source)) {
                    if (destination > 0 && !destinations.contains(destination))
                        destinations.append(destination);
                }
                if (destinations.isEmpty() || source <= 0) {
                    g.current.remove(source);
                    g.committed.remove(source);
                } else {
                    g.current.insert(source, destinations);
                    g.committed.insert(source, destinations);
                }
            }
            g.dirtySources.clear();
            continue;
        }
        QHash<qint64, QVector<qint64>> remapped;
        for (auto it = g.current.cbegin(); it != g.current.cend(); ++it) {
            const qint64 source = rowKey(it.key());
            if (source <= 0)
                continue;
            QVector<qint64> destinations;
            for (qint64 destination : it.value()) {
                const qint64 mapped = rowKey(destination);
                if (mapped > 0 && !destinations.contains(mapped))
                    destinations.append(mapped);
            }
            if (!destinations.isEmpty())
                remapped.insert(source, destinations);
        }
        g.current = remapped;
        g.committed = remapped;
        g.dirtySources.clear();
    }
}

void RelationshipGraphs::reload() {
    for (int r = 0; r < m_graphs.size(); ++r) {
        RelationshipGraph &g = m_graphs[r];
        if (!g.loaded)
            continue;
        QHash<qint64, QVector<qint64>> unsaved;
        // A dirty source with no current list is kept as an empty one, so that the rows read again
        // do not bring its old list back.
        for (qint64 source : std::as_const(g.dirtySources))
            unsaved.insert(source, g.current.value(source));
        // Resetting the loaded flag is what makes graph() read the join table again, into this
        // same element.
        g = RelationshipGraph();
        RelationshipGraph &reloaded = graph(r);
        for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
            reloaded.current.insert(it.key(), it.value());
            reloaded.dirtySources.insert(it.key());
        }
    }
}
