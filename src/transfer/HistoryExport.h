#pragma once

#include "platform/store/StoreSession.h"
#include "platform/system/SerialWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ExportTempFile;

// Writes the live history to an export file on a serial worker of its own, from one read of the store:
// the items as they were when the export started, newest first, whatever is saved meanwhile. The
// file is written beside its place under another name and takes its place only when complete, so
// a failed or cancelled export leaves whatever file was there before, and a symbolic link at the
// chosen name is replaced by the file, its target left alone; the file holds the history
// in clear, so only its owner may read it (0600). Only image values of one item at a time are held
// in memory. Start, cancel and the signals belong to the main thread.
class HistoryExport : public QObject {
    Q_OBJECT

public:
    struct Result {
        enum class Outcome { exported, cancelled, failed };
        Outcome outcome = Outcome::exported;
        qint64 exportedCount = 0;
        QString errorDescription; // for failed: why, as a sentence
    };
    // Makes the file an export writes, on the export's worker once the items to write are read.
    using FileMaker = std::function<std::unique_ptr<ExportTempFile>(const QString &path)>;

    explicit HistoryExport(StoreConnectionSource source, QObject *parent = nullptr);
    // Cancels a running export and waits for it to stop.
    ~HistoryExport() override;

    // Starts the export to the file; false when one is running already.
    bool start(const QString &path);
    // Asks a running export to stop; it ends with cancelled unless it had finished already.
    void cancel();
    bool isRunning() const { return m_running; }

    // Lets tests write to a file of their making (one on a disk that fills up, say) in place of the
    // plain one.
    void setFileMaker(FileMaker maker) { m_makeFile = std::move(maker); }

Q_SIGNALS:
    // Items written so far of all there are; at most once per thousandth of the whole.
    void progressChanged(qint64 done, qint64 total);
    void finished(const HistoryExport::Result &result);

private:
    // On the worker; progress goes to this object through its mailbox.
    Result write(const QString &path, const OwnerMailbox &toOwner);

    StoreConnectionSource m_source;
    FileMaker m_makeFile;
    std::atomic<bool> m_cancelled{false};
    bool m_running = false;
    SerialWorker m_worker;
};

Q_DECLARE_METATYPE(HistoryExport::Result)
