#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreSession.h"
#include "platform/store/StoreWriter.h"
#include "platform/system/SerialWorker.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class HexTextRewrite;
class ObsoleteTableRemover;
class SqliteDatabase;

// One opened store file (or an in-memory store) with its main context.
class ModelContainer {
public:
    struct Configuration {
        enum class Location { File, Memory };
        Location location = Location::File;
        QString path;          // for Location::File
        bool readOnly = false; // opens an existing file without writing to it
    };

    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    // Opens the store, creating it with the plan's current schema when new and migrating an older one.
    // A store this process cannot write (the file or its folder) is refused before it is opened,
    // naming the file and the reason; a refused open leaves behind no file it created.
    static std::unique_ptr<ModelContainer> open(const MigrationPlan &plan, const Configuration &configuration,
                                                StoreError *error);

    // Another connection to a store this process has open, for a thread of its own (as the store
    // writer's): it reads and writes the store as the main context does, and never creates it.
    static std::shared_ptr<SqliteDatabase> openConnection(const QString &path, StoreError *error);

    // A store file from elsewhere (an earlier installation's), opened only for reading: hardened
    // against its schema, written with a schema this build knows, and its tables real tables of the
    // current schema's shape, so that nothing read from it can run for ever.
    static std::shared_ptr<SqliteDatabase> openForeign(const QString &path, const MigrationPlan &plan,
                                                       StoreError *error);
    // Whether every table the schema reads (entities, relationships, binary values) is a real
    // table with the columns reads name; the reason when not.
    static std::optional<StoreError> checkTables(SqliteDatabase &db, const Schema &schema);

    // Makes the folder (and any missing parent) only for the user, or, when it exists, makes it
    // private. A folder that exists but cannot be written (another user's, a read-only file
    // system) is reported as such, not as one that could not be made.
    static std::optional<StoreError> preparePrivateFolder(const QString &path);

    ModelContext &mainContext() const { return *m_mainContext; }
    // Writes new objects off the main thread through a connection of its own; none for an
    // in-memory or read-only store, whose objects are saved by the main context.
    StoreWriter *storeWriter() const { return m_writer.get(); }
    const Configuration &configuration() const { return m_configuration; }
    std::shared_ptr<const Schema> schema() const { return m_schema; }
    // What a session on another thread needs to open a connection of its own to the store file;
    // without a way to connect for an in-memory store, which has no file to share.
    StoreConnectionSource connectionSource() const;
    // The same for the store a context works on: one it can connect to only for a file store the
    // context may write (not in memory, not opened read-only).
    static StoreConnectionSource connectionSourceFor(const ModelContext &context);
    // Holds every other writer of this process while a write session of its own (an import, a
    // clearing) takes long: the main context's saves answer a Busy error at once, keeping their
    // changes pending, and the store writer queues; once every hold is released, both write what
    // waits. Holds count: each hold takes one release.
    void holdOtherWriters();
    void releaseOtherWriters();
    bool otherWritersHeld() const { return m_writerHolds > 0; }
    // After another connection of this process committed a large transaction without copying the
    // write-ahead log into the store file (an import): copies it on a thread of its own. Meanwhile
    // the main context's saves leave the log alone (SQLite's automatic checkpoint, which would
    // otherwise do that copy on the main thread); they take it up again once the copy is done.
    void checkpointInBackground();

    // The raw connection, for copies and checks of the file itself.
    SqliteDatabase &database() const { return *m_db; }
    // Removes the tables of earlier versions that the schema names obsolete, in the background;
    // none when there were none to remove.
    ObsoleteTableRemover *obsoleteTableRemover() const { return m_remover.get(); }
    // Rewrites as bytes, in the background, the digests an earlier version kept as text; none when
    // no row holds any.
    HexTextRewrite *hexTextRewrite() const { return m_hexTextRewrite.get(); }

private:
    ModelContainer() = default;

    Configuration m_configuration;
    std::shared_ptr<const Schema> m_schema;
    std::shared_ptr<SqliteDatabase> m_db;
    std::unique_ptr<ModelContext> m_mainContext;
    std::unique_ptr<StoreWriter> m_writer;
    int m_writerHolds = 0;
    int m_backgroundCheckpoints = 0;
    std::unique_ptr<SerialWorker> m_checkpointer; // made with the first copy of the log
    std::mutex m_checkpointerMutex;               // guards the three below
    bool m_checkpointerRunning = false;
    bool m_checkpointAgain = false;
    std::shared_ptr<SqliteDatabase> m_checkpointerDb; // while it copies, for an interruption
    std::unique_ptr<ObsoleteTableRemover> m_remover;
    std::unique_ptr<HexTextRewrite> m_hexTextRewrite;
};
