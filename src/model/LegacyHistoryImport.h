#pragma once

#include "model/HistoryStoreRecovery.h"
#include "platform/system/SerialWorker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ModelContext;

// Looks for history an earlier installation left and, when asked, imports it, on a serial worker of
// its own with connections of its own to the current store and to the copies: the main thread never
// waits on a legacy file, however large or crafted. Each batch the import commits is told to the
// main context, so that the windows show what arrived. Results come back as signals on this
// object's thread, each step answered exactly once.
class LegacyHistoryImport : public QObject {
    Q_OBJECT

public:
    LegacyHistoryImport(QString currentStorePath, QStringList candidates, ModelContext &mainContext,
                        HistoryStoreRecovery::Limits limits = {}, QObject *parent = nullptr);
    // Ends a read or an import at once (an import takes back what it added) and waits only for the
    // step that is running to notice.
    ~LegacyHistoryImport() override;

    // Whether a search could find anything: its marker is absent and a candidate file exists.
    // Cheap (no file is opened), for the launch to decide whether a search is due at all.
    static bool worthSearching(const QStringList &candidates, const QString &currentStorePath);

    // Answers found(), nothingFound() or failed().
    void search();
    // After found(): adds what was found. Unsaved changes of the main context are saved first; a
    // context that cannot save is refused (unsavedChanges). Answers restored() or failed().
    void restore();
    // After found(): lets what was found go (its work folder goes with it).
    void decline();

Q_SIGNALS:
    void found(qint64 missingItems, qint64 missingCollections);
    void nothingFound();
    void restored();
    // The error's text form, for the log.
    void failed(const QString &description);

private:
    struct Worker;

    std::shared_ptr<Worker> m_worker;
    QPointer<ModelContext> m_context;
    SerialWorker m_serial;
};
