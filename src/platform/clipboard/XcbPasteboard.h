#pragma once

#include "platform/clipboard/Pasteboard.h"
#include "platform/clipboard/X11ClipboardReader.h"

#include <atomic>
#include <chrono>
#include <memory>

class QClipboard;

// The X11 clipboard read off the event loop: X11ClipboardReader reads every change on its own
// thread, and this object answers from the latest snapshot it handed over, so that no read ever
// waits for another application. Writes go through QClipboard, whose owner the event loop serves.
//
// The change count moves when a change's snapshot arrives (count and content move together) and
// at once for a write of ours; the reader's notice of that write then counts as the same change.
class XcbPasteboard : public Pasteboard {
    Q_OBJECT

public:
    explicit XcbPasteboard(
        std::chrono::milliseconds transferTimeout = X11ClipboardReader::defaultTransferTimeout,
        QObject *parent = nullptr);
    ~XcbPasteboard() override;

    // False without an X11 display with XFixes: then nothing is ever read.
    bool isReading() const { return m_reader && m_reader->isRunning(); }

    qint64 changeCount() const override { return m_changeCount; }
    // Before the first read: an unanswered snapshot with change count -1.
    ClipboardSnapshotPtr currentSnapshot() const override { return m_snapshot; }
    // These answer from currentSnapshot(): what the read plan transferred, never a new transfer.
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    std::optional<QImage> image() const override;
    bool write(const Contents &contents) override;
    bool writeWithPending(const Contents &contents, const QList<PendingData> &pending) override;

protected:
    void readPlanChanged() override;

private:
    void takeChange(const X11ClipboardReader::Change &change);
    bool isOwnWindow(quint32 window) const;

    QClipboard *m_clipboard = nullptr;
    qint64 m_changeCount = 0;
    ClipboardSnapshotPtr m_snapshot;
    // Windows of this process's own X11 connection share its resource id base.
    quint32 m_ownIdBase = 0;
    quint32 m_ownIdMask = 0;
    qint64 m_lastWriteCount = -1;
    bool m_writeAwaitsNotice = false;
    // Last member: its thread stops before anything it reads through goes away.
    std::unique_ptr<X11ClipboardReader> m_reader;
    std::atomic<bool> m_readWithoutPlan{false};
};
