#include "platform/store/ModelContainer.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteLogWriteBuffer.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/BinaryValueReader.h"
#include "platform/store/HexTextRewrite.h"
#include "platform/store/ObsoleteTableRemover.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <QSet>
#include <QUuid>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLite's own threshold of the automatic checkpoint, in pages of the log.
constexpr int automaticCheckpointPages = 1000;

// Every connection to the store: foreign keys on, and a wait for a while when another connection
// holds the lock.
const QString connectionPragmas = QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 2000;");
// Each save reaches the disk before it returns (synchronous FULL): a copy the user made is never
// lost to a crash or a power cut.
const QString durabilityPragmas = QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");

// The store writer's own connection to a store that open() has prepared.
std::shared_ptr<SqliteDatabase> openWriterConnection(const QString &path, StoreError *error,
                                                     const char *vfs = nullptr) {
    auto db = std::make_shared<SqliteDatabase>();
    // Never creates: a store file removed while Kestrova runs is not made again, empty and public.
    std::optional<StoreError> e = db->open(path, SqliteDatabase::OpenMode::ReadWrite, vfs);
    if (!e)
        e = db->executeScript(connectionPragmas);
    if (!e) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            e = db->executeScript(durabilityPragmas);
            if (!e || e->kind != StoreError::Kind::Sqlite || (e->code & 0xff) != SQLITE_BUSY)
                break;
            QThread::msleep(20);
        }
    }
    if (e) {
        *error = *e;
        return nullptr;
    }
    return db;
}

// The history is the user's clipboard: only the user may read a file we create. An existing file
// is left as it is until it has opened as a store (see tightenMode), so a refused start changes
// nothing of it. Answers whether the file was created now.
std::optional<bool> createPrivateFile(const QString &path, StoreError *error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // whatever the umask
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    *error = StoreError::make(
        StoreError::Kind::Io,
        QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    return std::nullopt;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

// The files SQLite keeps beside a store in WAL mode.
const char *const sideFileSuffixes[] = {"-wal", "-shm"};

// A store this process could open but never write: refused before SQLite opens it, since SQLite
// would open it read-only without a word and, as a store in WAL mode, create its -wal and -shm
// files with the store's own read-only mode, which block every later start even once the store's
// mode is mended.
std::optional<StoreError> checkWritable(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("The folder %1 of the history store "
                                                                         "is not writable (%2)")
                                                              .arg(folder, systemError(error)));
    }
    if (::access(name.constData(), W_OK) != 0 && errno != ENOENT)
        return StoreError::make(
            StoreError::Kind::Io,
            QStringLiteral("The history store %1 is not writable (%2)").arg(path, systemError(errno)));
    // The log and shared-memory files beside it (left by another user, say) block every write just
    // as much; SQLite would only call the store read-only without naming them.
    for (const char *suffix : sideFileSuffixes) {
        const QString side = path + QLatin1String(suffix);
        if (::access(QFile::encodeName(side).constData(), R_OK | W_OK) != 0 && errno != ENOENT)
            return StoreError::make(StoreError::Kind::Io,
                                    QStringLiteral("The history store file %1 is not writable (%2)")
                                        .arg(side, systemError(errno)));
    }
    return std::nullopt;
}

// Removes the side files a refused open created (never ones that were there before it), once the
// store is closed: left behind, they could carry a mode that refuses the next start. A write-ahead
// log that holds anything is left alone.
void removeCreatedSideFiles(const QString &path, const bool (&existedBefore)[2]) {
    const QByteArray wal = QFile::encodeName(path + QLatin1String(sideFileSuffixes[0]));
    struct stat status {};
    if (::stat(wal.constData(), &status) == 0 && status.st_size > 0)
        return;
    for (int i = 0; i < 2; ++i) {
        if (!existedBefore[i])
            ::unlink(QFile::encodeName(path + QLatin1String(sideFileSuffixes[i])).constData());
    }
}

// A store that opened is made private, provided it is the user's own file.
void tightenMode(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 07777) != 0600)
        ::chmod(name.constData(), 0600);
}

std::optional<QString> storedVersion(SqliteDatabase &db, StoreError *error) {
    std::optional<StoreError> prepareError;
    SqliteStatement *exists =
        db.cached(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                  &prepareError);
    if (!exists) {
        *error = *prepareError;
        return std::nullopt;
    }
    {
        SqliteStatementScope scope(exists);
        exists->bindText(1, StoreTables::metadata);
        if (exists->step() != SqliteStatement::StepResult::Row) {
            *error = exists->error(QStringLiteral("read schema"));
            return std::nullopt;
        }
        if (exists->columnInt64(0) == 0)
            return QString(); // a new store
    }
    SqliteStatement *version = db.cached(
        QStringLiteral("SELECT Z_SCHEMA FROM %1 ORDER BY Z_VERSION DESC LIMIT 1").arg(StoreTables::metadata),
        &prepareError);
    if (!version) {
        *error = *prepareError;
        return std::nullopt;
    }
    SqliteStatementScope scope(version);
    if (version->step() != SqliteStatement::StepResult::Row || version->isNull(0)) {
        *error =
            StoreError::make(StoreError::Kind::Schema, QStringLiteral("The store has no schema version"));
        return std::nullopt;
    }
    return version->columnText(0);
}

std::optional<StoreError> writeVersion(SqliteDatabase &db, int version, const QString &identifier) {
    std::optional<StoreError> error;
    SqliteStatement *statement =
        db.cached(QStringLiteral("INSERT OR REPLACE INTO %1 (Z_VERSION, Z_UUID, Z_SCHEMA) VALUES (?, ?, ?)")
                      .arg(StoreTables::metadata),
                  &error);
    if (!statement)
        return error;
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, version);
    statement->bindText(2, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    statement->bindText(3, identifier);
    return statement->execute();
}

// Stores written before rows could be set aside lack the tables that hold their keys.
StoreResult<bool> ensureSetAsideTables(SqliteDatabase &db, const Schema &schema) {
    std::optional<StoreError> prepareError;
    SqliteStatement *exists =
        db.cached(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (?, ?)"), &prepareError);
    if (!exists)
        return *prepareError;
    bool created = false;
    for (const EntityDescription &entity : schema.entities) {
        {
            SqliteStatementScope scope(exists);
            exists->bindText(1, entity.setAsideTable());
            exists->bindText(2, entity.setAsideTable() + QStringLiteral("_DELETED"));
            if (exists->step() != SqliteStatement::StepResult::Row)
                return exists->error(QStringLiteral("read schema"));
            if (exists->columnInt64(0) == 2)
                continue;
        }
        for (const QString &statement : entity.setAsideStatements()) {
            if (auto e = db.executeScript(statement))
                return *e;
        }
        created = true;
    }
    return created;
}

// Reads the stored version, creates or migrates the schema, and proves the store can be written,
// all in one write transaction: two processes opening a new store at once cannot both create it,
// and a store that opens but cannot be written (read-only files left by another user) is refused
// here rather than by every later save.
std::optional<StoreError> prepareSchema(SqliteDatabase &db, const MigrationPlan &plan, const Schema &schema) {
    if (sqlite3_db_readonly(db.handle(), "main") == 1)
        return StoreError::make(StoreError::Kind::Io, QStringLiteral("The history store cannot be written"));
    SqliteTransaction transaction(db);
    if (transaction.beginError())
        return *transaction.beginError();
    StoreError error;
    const std::optional<QString> version = storedVersion(db, &error);
    if (!version)
        return error;
    if (version->isEmpty()) {
        for (const QString &statement : schema.creationStatements()) {
            if (auto e = db.executeScript(statement))
                return e;
        }
        if (auto e = writeVersion(db, int(plan.schemas.size()), schema.versionIdentifier))
            return e;
        return transaction.commit();
    }
    if (*version == schema.versionIdentifier) {
        const StoreResult<bool> created = ensureSetAsideTables(db, schema);
        if (!created)
            return created.error();
        if (*created)
            return transaction.commit();
        // Nothing to change: a write that is rolled back shows that saves will work.
        if (auto e =
                db.executeScript(QStringLiteral("UPDATE %1 SET Z_UUID = Z_UUID").arg(StoreTables::metadata)))
            return e;
        transaction.rollback();
        return std::nullopt;
    }
    // Walk the plan's stages from the stored version to the current one.
    QString at = *version;
    bool known = false;
    for (const auto &s : plan.schemas)
        known = known || s->versionIdentifier == at;
    if (!known)
        return StoreError::make(StoreError::Kind::Schema,
                                QStringLiteral("The store was written with schema %1, which this version of "
                                               "Kestrova does not know")
                                    .arg(at));
    while (at != schema.versionIdentifier) {
        const MigrationStage *stage = nullptr;
        for (const auto &candidate : plan.stages) {
            if (candidate.fromVersion == at)
                stage = &candidate;
        }
        if (!stage || !stage->migrate(db))
            return StoreError::make(StoreError::Kind::Schema,
                                    QStringLiteral("Could not migrate the store from schema %1").arg(at));
        at = stage->toVersion;
    }
    if (const StoreResult<bool> created = ensureSetAsideTables(db, schema); !created)
        return created.error();
    if (auto e = writeVersion(db, int(plan.schemas.size()), schema.versionIdentifier))
        return e;
    return transaction.commit();
}

bool hasAnyTable(SqliteDatabase &db, const QStringList &tables) {
    for (const QString &table : tables) {
        SqliteStatement *exists =
            db.cached(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"));
        if (!exists)
            continue;
        SqliteStatementScope scope(exists);
        exists->bindText(1, table);
        if (exists->step() == SqliteStatement::StepResult::Row && exists->columnInt64(0) > 0)
            return true;
    }
    return false;
}

// Which entities have rows set aside by an earlier run, so that fetches ask only where some are.
std::shared_ptr<SetAsideState> setAsideState(SqliteDatabase &db, const Schema &schema) {
    auto state = std::make_shared<SetAsideState>(int(schema.entities.size()));
    for (int entity = 0; entity < schema.entities.size(); ++entity) {
        const quint64 flag = state->read(entity);
        SqliteStatement *statement = db.cached(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(schema.entities[entity].setAsideTable()));
        if (!statement) {
            state->clearIfUnchanged(entity, flag); // a store opened read-only before it had the table
            continue;
        }
        SqliteStatementScope scope(statement);
        if (statement->step() == SqliteStatement::StepResult::Row && statement->columnInt64(0) == 0)
            state->clearIfUnchanged(entity, flag);
    }
    return state;
}

} // namespace

std::optional<StoreError> ModelContainer::checkTables(SqliteDatabase &db, const Schema &schema) {
    // The tables reads go to, with the columns they name.
    QList<QPair<QString, QStringList>> expected;
    bool binary = false;
    for (const EntityDescription &entity : schema.entities) {
        QStringList columns{QStringLiteral("Z_PK")};
        for (const AttributeDescription &attribute : entity.attributes) {
            columns << attribute.column;
            binary = binary || attribute.type == AttributeType::Binary;
        }
        expected.append({entity.table, columns});
    }
    for (const RelationshipDescription &relationship : schema.relationships)
        expected.append(
            {relationship.joinTable, {relationship.sourceColumn, relationship.destinationColumn}});
    if (binary)
        expected.append({StoreTables::binaryData,
                         {QStringLiteral("Z_PK"), QStringLiteral("ZLENGTH"), QStringLiteral("ZBYTES")}});

    std::optional<StoreError> error;
    SqliteStatement *kind =
        db.cached(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE"), &error);
    SqliteStatement *columns =
        kind ? db.cached(QStringLiteral("SELECT name FROM pragma_table_info(?)"), &error) : nullptr;
    if (!kind || !columns)
        return error;
    for (const auto &[table, names] : expected) {
        const auto wrongShape = [&table](const QString &why) {
            return StoreError::make(
                StoreError::Kind::Schema,
                QStringLiteral("The store's %1 is not a table this version reads (%2)").arg(table, why));
        };
        {
            SqliteStatementScope scope(kind);
            kind->bindText(1, table);
            QStringList types;
            SqliteStatement::StepResult step;
            while ((step = kind->step()) == SqliteStatement::StepResult::Row)
                types << kind->columnText(0);
            if (step == SqliteStatement::StepResult::Error)
                return kind->error(QStringLiteral("read schema"));
            if (types != QStringList{QStringLiteral("table")})
                return wrongShape(types.isEmpty() ? QStringLiteral("missing") : types.join(QLatin1Char(',')));
        }
        SqliteStatementScope scope(columns);
        columns->bindText(1, table);
        QSet<QString> present;
        SqliteStatement::StepResult step;
        while ((step = columns->step()) == SqliteStatement::StepResult::Row)
            present.insert(columns->columnText(0));
        if (step == SqliteStatement::StepResult::Error)
            return columns->error(QStringLiteral("read schema"));
        for (const QString &name : names) {
            if (!present.contains(name))
                return wrongShape(QStringLiteral("no column %1").arg(name));
        }
    }
    return std::nullopt;
}

std::shared_ptr<SqliteDatabase> ModelContainer::openForeign(const QString &path, const MigrationPlan &plan,
                                                            StoreError *error) {
    StoreError ignored;
    if (!error)
        error = &ignored;
    const std::shared_ptr<const Schema> schema = plan.currentSchema();
    auto db = std::make_shared<SqliteDatabase>();
    if (auto e = db->open(path, SqliteDatabase::OpenMode::ReadOnly)) {
        *error = *e;
        return nullptr;
    }
    if (auto e = db->executeScript(connectionPragmas)) {
        *error = *e;
        return nullptr;
    }
    const std::optional<QString> version = storedVersion(*db, error);
    if (!version)
        return nullptr;
    bool known = false;
    for (const auto &candidate : plan.schemas)
        known = known || candidate->versionIdentifier == *version;
    if (!known) {
        *error =
            StoreError::make(StoreError::Kind::Schema,
                             version->isEmpty() ? QStringLiteral("The file holds no history store")
                                                : QStringLiteral("The file was written with schema %1, which "
                                                                 "this version of Kestrova does not know")
                                                      .arg(*version));
        return nullptr;
    }
    if (auto e = checkTables(*db, *schema)) {
        *error = *e;
        return nullptr;
    }
    return db;
}

std::shared_ptr<SqliteDatabase> ModelContainer::openConnection(const QString &path, StoreError *error) {
    StoreError ignored;
    return openWriterConnection(path, error ? error : &ignored);
}

std::optional<StoreError> ModelContainer::preparePrivateFolder(const QString &path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir()) {
        if (auto error = preparePrivateFolder(parent))
            return error;
    }
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        ::chmod(name.constData(), 0700); // whatever the umask
        return std::nullopt;
    }
    const int made = errno;
    struct stat status {};
    if (made != EEXIST || ::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return StoreError::make(
            StoreError::Kind::Io,
            QStringLiteral("Could not create the folder %1 (%2)").arg(path, systemError(made)));
    // The history is the user's clipboard: only the user may list or enter its folders.
    if ((status.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        const int error = errno;
        if (::access(name.constData(), W_OK | X_OK) != 0)
            return StoreError::make(
                StoreError::Kind::Io,
                QStringLiteral("The folder %1 is not writable (%2)").arg(path, systemError(errno)));
        return StoreError::make(
            StoreError::Kind::Io,
            QStringLiteral("The folder %1 cannot be made private (%2)").arg(path, systemError(error)));
    }
    if (::access(name.constData(), W_OK | X_OK) != 0)
        return StoreError::make(
            StoreError::Kind::Io,
            QStringLiteral("The folder %1 is not writable (%2)").arg(path, systemError(errno)));
    return std::nullopt;
}

StoreConnectionSource ModelContainer::connectionSource() const {
    StoreConnectionSource source;
    source.schema = m_schema;
    source.setAside = m_mainContext->sharedSetAsideState();
    if (m_writer) { // a file store opened for writing
        const QString path = m_configuration.path;
        source.open = [path](StoreError *error) { return openWriterConnection(path, error); };
        source.openGatheringLogWrites = [path](StoreError *error) {
            return openWriterConnection(path, error, SqliteLogWriteBuffer::vfsName());
        };
    }
    return source;
}

StoreConnectionSource ModelContainer::connectionSourceFor(const ModelContext &context) {
    StoreConnectionSource source;
    source.schema = context.sharedSchema();
    source.setAside = context.sharedSetAsideState();
    const std::shared_ptr<SqliteDatabase> db = context.sharedDatabase();
    if (db && db->isFile() && !db->isReadOnly()) {
        const QString path = db->path();
        source.open = [path](StoreError *error) { return openWriterConnection(path, error); };
        source.openGatheringLogWrites = [path](StoreError *error) {
            return openWriterConnection(path, error, SqliteLogWriteBuffer::vfsName());
        };
    }
    return source;
}

void ModelContainer::holdOtherWriters() {
    if (m_writerHolds++ > 0)
        return;
    if (m_writer)
        m_writer->setHeld(true);
    m_mainContext->setWritesHeld(true);
}

void ModelContainer::releaseOtherWriters() {
    Q_ASSERT(m_writerHolds > 0);
    if (m_writerHolds == 0 || --m_writerHolds > 0)
        return;
    if (m_writer)
        m_writer->setHeld(false);
    m_mainContext->setWritesHeld(false);
}

void ModelContainer::checkpointInBackground() {
    if (!m_writer)
        return; // in memory or read-only: nothing else writes a log
    {
        std::lock_guard lock(m_checkpointerMutex);
        if (m_checkpointerRunning) {
            m_checkpointAgain = true; // what was committed since is copied too
            return;
        }
        m_checkpointerRunning = true;
    }
    if (!m_checkpointer)
        m_checkpointer = std::make_unique<SerialWorker>();
    ++m_backgroundCheckpoints;
    sqlite3_wal_autocheckpoint(m_db->handle(), 0);
    const QString path = m_configuration.path;
    // The main connection is touched on its own thread only: the automatic checkpoint comes back
    // there once the copies are over.
    m_checkpointer->run(
        m_mainContext.get(),
        [this, path] {
            StoreError error;
            std::shared_ptr<SqliteDatabase> db = openWriterConnection(path, &error);
            for (;;) {
                if (db) {
                    {
                        std::lock_guard lock(m_checkpointerMutex);
                        m_checkpointerDb = db;
                    }
                    int logFrames = 0;
                    int copiedFrames = 0;
                    sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                              &copiedFrames);
                }
                std::lock_guard lock(m_checkpointerMutex);
                m_checkpointerDb.reset();
                if (!std::exchange(m_checkpointAgain, false) || !db) {
                    m_checkpointerRunning = false;
                    break;
                }
            }
            db.reset();
        },
        [this] {
            if (--m_backgroundCheckpoints == 0)
                sqlite3_wal_autocheckpoint(m_db->handle(), automaticCheckpointPages);
        });
}

ModelContainer::~ModelContainer() {
    // A copy of the log still running stops where it is; closing the store finishes it.
    {
        std::lock_guard lock(m_checkpointerMutex);
        m_checkpointAgain = false;
        if (m_checkpointerDb)
            sqlite3_interrupt(m_checkpointerDb->handle());
    }
    if (m_checkpointer)
        m_checkpointer->stop();
    m_remover.reset();
    m_hexTextRewrite.reset();
    // What the writer still holds reaches the disk before the store closes.
    m_writer.reset();
    m_mainContext.reset();
    m_db.reset();
}

std::unique_ptr<ModelContainer> ModelContainer::open(const MigrationPlan &plan,
                                                     const Configuration &configuration, StoreError *error) {
    StoreError ignored;
    if (!error)
        error = &ignored;
    std::shared_ptr<const Schema> schema = plan.currentSchema();
    if (!schema) {
        *error =
            StoreError::make(StoreError::Kind::Schema, QStringLiteral("The migration plan has no schema"));
        return nullptr;
    }

    auto db = std::make_shared<SqliteDatabase>();
    SqliteDatabase::OpenMode mode = SqliteDatabase::OpenMode::ReadWriteCreate;
    bool sideFilesExisted[2] = {true, true};
    bool fileCreated = false;
    if (configuration.location == Configuration::Location::Memory) {
        mode = SqliteDatabase::OpenMode::Memory;
    } else if (configuration.readOnly) {
        mode = SqliteDatabase::OpenMode::ReadOnly;
    } else {
        if (auto unwritable = checkWritable(configuration.path)) {
            *error = *unwritable;
            return nullptr;
        }
        for (int i = 0; i < 2; ++i)
            sideFilesExisted[i] = QFileInfo::exists(configuration.path + QLatin1String(sideFileSuffixes[i]));
        const std::optional<bool> created = createPrivateFile(configuration.path, error);
        if (!created)
            return nullptr;
        fileCreated = *created;
    }
    auto refuse = [&](const StoreError &reason) -> std::unique_ptr<ModelContainer> {
        *error = reason;
        db.reset();
        if (mode == SqliteDatabase::OpenMode::ReadWriteCreate) {
            removeCreatedSideFiles(configuration.path, sideFilesExisted);
            // A file this open made and nothing went into: nothing of the user's is lost.
            struct stat status {};
            const QByteArray name = QFile::encodeName(configuration.path);
            if (fileCreated && ::stat(name.constData(), &status) == 0 && status.st_size == 0)
                ::unlink(name.constData());
        }
        return nullptr;
    };
    if (auto e = db->open(configuration.path, mode))
        return refuse(*e);

    if (auto e = db->executeScript(connectionPragmas))
        return refuse(*e);
    if (mode == SqliteDatabase::OpenMode::ReadOnly) {
        const std::optional<QString> version = storedVersion(*db, error);
        if (!version)
            return refuse(*error);
        if (version->isEmpty())
            return refuse(StoreError::make(StoreError::Kind::Schema,
                                           QStringLiteral("The file holds no history store")));
        if (*version != schema->versionIdentifier)
            return refuse(StoreError::make(StoreError::Kind::Schema,
                                           QStringLiteral("The store needs a migration from schema %1 to %2")
                                               .arg(*version, schema->versionIdentifier)));
        // A file opened only for reading may come from elsewhere: nothing is read from a table
        // that is not a real table of the expected shape (a view could run for ever).
        if (auto e = checkTables(*db, *schema))
            return refuse(*e);
    } else {
        // Another process opening the same new store may hold it for a moment where SQLite does not
        // wait by itself (switching to WAL, upgrading a read lock): try again for a while.
        std::optional<StoreError> e;
        for (int attempt = 0; attempt < 100; ++attempt) {
            e = std::nullopt;
            if (mode == SqliteDatabase::OpenMode::ReadWriteCreate)
                e = db->executeScript(durabilityPragmas);
            if (!e)
                e = prepareSchema(*db, plan, *schema);
            if (!e || e->kind != StoreError::Kind::Sqlite || (e->code & 0xff) != SQLITE_BUSY)
                break;
            QThread::msleep(20);
        }
        if (e)
            return refuse(*e);
    }
    if (mode == SqliteDatabase::OpenMode::ReadWriteCreate)
        tightenMode(configuration.path);

    std::unique_ptr<ModelContainer> container(new ModelContainer);
    container->m_configuration = configuration;
    container->m_schema = schema;
    container->m_db = db;
    container->m_mainContext =
        std::make_unique<ModelContext>(schema, db, nullptr, setAsideState(*db, *schema));
    if (configuration.location == Configuration::Location::File)
        container->m_mainContext->setBinaryValueReader(
            std::make_shared<BinaryValueReader>(configuration.path, schema));
    if (mode == SqliteDatabase::OpenMode::ReadWriteCreate) {
        if (hasAnyTable(*db, schema->obsoleteTables))
            container->m_remover =
                std::make_unique<ObsoleteTableRemover>(configuration.path, schema->obsoleteTables);
        const QVector<HexTextRewrite::Column> hexColumns = HexTextRewrite::columns(*schema);
        if (HexTextRewrite::isNeeded(*db, hexColumns).value_or(false)) {
            // Meanwhile the rewrite copies the log into the store after each of its batches, and the
            // main context's saves leave it alone, as while a copy runs in the background.
            ModelContainer *opened = container.get();
            ++opened->m_backgroundCheckpoints;
            sqlite3_wal_autocheckpoint(db->handle(), 0);
            container->m_hexTextRewrite = std::make_unique<HexTextRewrite>(
                configuration.path, hexColumns, container->m_mainContext.get(), [opened] {
                    if (--opened->m_backgroundCheckpoints == 0)
                        sqlite3_wal_autocheckpoint(opened->m_db->handle(), automaticCheckpointPages);
                });
        }
        const QString path = configuration.path;
        container->m_writer =
            std::make_unique<StoreWriter>(*container->m_mainContext, [path](StoreError *openError) {
                return openWriterConnection(path, openError);
            });
    }
    return container;
}
