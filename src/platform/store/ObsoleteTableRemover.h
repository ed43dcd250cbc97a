#pragma once

#include "platform/system/SerialWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>

// Empties and drops tables an earlier version of the store left behind, on a serial worker and a
// connection of its own, a slice of rows per short transaction: a large table dropped in one
// statement would hold the store's write lock for seconds, and every save with it. Nothing reads
// those tables any more, so a table left half-emptied (the process ended meanwhile) is harmless;
// the next opening goes on where this one stopped.
class ObsoleteTableRemover {
public:
    // Starts at once; `tables` are the obsolete tables' names, their shadow tables are named after
    // them with a "_" suffix. Names come from the schema, never from outside input.
    ObsoleteTableRemover(const QString &storePath, const QStringList &tables);
    // Stops after the slice under way.
    ~ObsoleteTableRemover();
    ObsoleteTableRemover(const ObsoleteTableRemover &) = delete;
    ObsoleteTableRemover &operator=(const ObsoleteTableRemover &) = delete;

    bool isFinished() const { return m_finished; }
    // Waits until every table is gone or the work stopped (tests).
    void wait();

    // Rows deleted per transaction.
    static constexpr int sliceRows = 200;

private:
    void run(const QString &storePath, const QStringList &tables);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    SerialWorker m_worker;
};
