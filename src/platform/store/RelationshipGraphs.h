#pragma once

#include <QHash>
#include <QSet>
#include <QVector>

class ObjectRegistry;
class PersistentModel;
class SqliteDatabase;
struct RelationshipDescription;
struct Schema;

// One relationship's rows as a context knows them: loaded from the store on first use, with the
// unsaved lists of sources apart from the saved ones.
struct RelationshipGraph {
    bool loaded = false;
    QHash<qint64, QVector<qint64>> current;   // source key -> destination keys, in order
    QHash<qint64, QVector<qint64>> committed; // as last saved
    QSet<qint64> dirtySources;

    // The source's list differs from the saved one (a source not saved yet always does).
    bool sourceChanged(qint64 source) const {
        return source < 0 || current.value(source) != committed.value(source);
    }
};

// A context's relationship graphs, one per relationship of the schema. Owned by one context and
// used on its thread only.
class RelationshipGraphs {
public:
    RelationshipGraphs(const Schema &schema, SqliteDatabase &db, const ObjectRegistry &registry);

    int count() const { return int(m_graphs.size()); }
    // The graph, loaded from the store on first use.
    RelationshipGraph &graph(int relationship);
    // The graph as it is, loaded or not.
    RelationshipGraph &state(int relationship) { return m_graphs[relationship]; }
    const RelationshipGraph &state(int relationship) const { return m_graphs[relationship]; }

    // A deleted or removed object leaves every loaded list it is on.
    void removeObject(const PersistentModel *object);
    // Some list differs from its saved form (a list changed back does not count).
    bool hasChanges() const;
    // Some source's list must be written (also a new source's).
    bool hasWrites() const;
    bool hasWrites(const QVector<int> &relationships) const;
    void rollback();
    void forgetDirtySources();
    void clear(int relationship);
    // After a save: temporary keys become row keys, and the current lists become the saved ones.
    void remapKeys(const QHash<qint64, qint64> &newKeys);
    // Reads the loaded graphs again from the store, keeping unsaved lists.
    void reload();

private:
    // The object leaves the current lists of the graph: its own as a source, and every list it is on.
    static void takeOut(RelationshipGraph &graph, const RelationshipDescription &description,
                        const PersistentModel *object);

    const Schema &m_schema;
    SqliteDatabase &m_db;
    const ObjectRegistry &m_registry;
    QVector<RelationshipGraph> m_graphs;
};
