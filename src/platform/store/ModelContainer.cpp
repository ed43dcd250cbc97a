#include "platform/store/ModelContainer.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The history is the user's clipboard: only the user may read the file.
std::optional<StoreError> createPrivateFile(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return StoreError::make(
            StoreError::Kind::Io,
            QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::fchmod(fd, 0600);
    ::close(fd);
    return std::nullopt;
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

} // namespace

ModelContainer::~ModelContainer() {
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
    if (configuration.location == Configuration::Location::Memory) {
        mode = SqliteDatabase::OpenMode::Memory;
    } else if (configuration.readOnly) {
        mode = SqliteDatabase::OpenMode::ReadOnly;
    } else if (auto e = createPrivateFile(configuration.path)) {
        *error = *e;
        return nullptr;
    }
    if (auto e = db->open(configuration.path, mode)) {
        *error = *e;
        return nullptr;
    }

    QString pragmas = QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 2000;");
    // Each save reaches the disk before it returns: a copy the user made is never lost to a crash
    // or a power cut.
    if (mode == SqliteDatabase::OpenMode::ReadWriteCreate)
        pragmas += QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
    if (auto e = db->executeScript(pragmas)) {
        *error = *e;
        return nullptr;
    }

    const std::optional<QString> version = storedVersion(*db, error);
    if (!version)
        return nullptr;
    if (version->isEmpty()) {
        if (mode == SqliteDatabase::OpenMode::ReadOnly) {
            *error =
                StoreError::make(StoreError::Kind::Schema, QStringLiteral("The file holds no history store"));
            return nullptr;
        }
        SqliteTransaction transaction(*db);
        if (transaction.beginError()) {
            *error = *transaction.beginError();
            return nullptr;
        }
        for (const QString &statement : schema->creationStatements()) {
            if (auto e = db->executeScript(statement)) {
                *error = *e;
                return nullptr;
            }
        }
        if (auto e = writeVersion(*db, int(plan.schemas.size()), schema->versionIdentifier)) {
            *error = *e;
            return nullptr;
        }
        if (auto e = transaction.commit()) {
            *error = *e;
            return nullptr;
        }
    } else if (*version != schema->versionIdentifier) {
        // Walk the plan's stages from the stored version to the current one.
        QString at = *version;
        bool known = false;
        for (const auto &s : plan.schemas)
            known = known || s->versionIdentifier == at;
        if (!known) {
            *error =
                StoreError::make(StoreError::Kind::Schema,
                                 QStringLiteral("The store was written with schema %1, which this version of "
                                                "Kestrova does not know")
                                     .arg(at));
            return nullptr;
        }
        if (mode == SqliteDatabase::OpenMode::ReadOnly) {
            *error = StoreError::make(StoreError::Kind::Schema,
                                      QStringLiteral("The store needs a migration from schema %1").arg(at));
            return nullptr;
        }
        SqliteTransaction transaction(*db);
        while (at != schema->versionIdentifier) {
            const MigrationStage *stage = nullptr;
            for (const auto &candidate : plan.stages) {
                if (candidate.fromVersion == at)
                    stage = &candidate;
            }
            if (!stage || !stage->migrate(*db)) {
                *error =
                    StoreError::make(StoreError::Kind::Schema,
                                     QStringLiteral("Could not migrate the store from schema %1").arg(at));
                return nullptr;
            }
            at = stage->toVersion;
        }
        if (auto e = writeVersion(*db, int(plan.schemas.size()), schema->versionIdentifier)) {
            *error = *e;
            return nullptr;
        }
        if (auto e = transaction.commit()) {
            *error = *e;
            return nullptr;
        }
    }

    std::unique_ptr<ModelContainer> container(new ModelContainer);
    container->m_configuration = configuration;
    container->m_schema = schema;
    container->m_db = db;
    container->m_mainContext = std::make_unique<ModelContext>(schema, db);
    return container;
}
