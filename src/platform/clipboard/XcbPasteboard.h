#pragma once

#include "platform/clipboard/Pasteboard.h"
#include "platform/clipboard/X11ClipboardManager.h"
#include "platform/clipboard/X11ClipboardReader.h"

#include <atomic>
#include <chrono>
#include <memory>

class QClipboard;

// The X11 clipboard read off the event loop: X11ClipboardReader reads every change on its own
// thread, and this object answers from the latest snapshot it handed over, so that no read ever
// waits for another application. Writes whose data is still being made (an image's TIFF read from
// the store, its PNG) are served by the clipboard manager's thread, so that a paste asking for
// them waits there, never on the event loop; other writes, and every write where the manager does
// not run, go through QClipboard, whose owner the event loop serves.
//
// The change count moves when a change's snapshot arrives (count and content move together) and
// at once for a write of ours; the reader's notice of that write then counts as the same change.
//
// It also keeps the clipboard alive (X11ClipboardManager): what an application hands over when it
// quits, or the content last read from an owner that went without handing over, stays on the
// clipboard. A take-over of content already read is no new change; content only handed over, never
// read, is one.
class XcbPasteboard : public Pasteboard {
    Q_OBJECT

public:
    // keepClipboardAlive: also act as the display's clipboard manager.
    explicit XcbPasteboard(
        std::chrono::milliseconds transferTimeout = X11ClipboardReader::defaultTransferTimeout,
        QObject *parent = nullptr, bool keepClipboardAlive = true);
    ~XcbPasteboard() override;

    // False without an X11 display with XFixes: then nothing is ever read.
    bool isReading() const { return m_reader && m_reader->isRunning(); }
    // The part that keeps the clipboard alive; none where the pasteboard was made without it.
    X11ClipboardManager *clipboardManager() const { return m_manager.get(); }

    qint64 changeCount() const override { return m_changeCount; }
    // Before the first read: an unanswered snapshot with change count -1.
    ClipboardSnapshotPtr currentSnapshot() const override { return m_snapshot; }
    // These answer from currentSnapshot(): what the read plan transferred, never a new transfer.
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    std::optional<QImage> image() const override;
    bool write(const Contents &contents) override;
    void releaseSnapshotContent(qint64 changeCount) override;
    // The clipboard manager lets go of the text or image it keeps for the change's owner, and so
    // does the copy of the change kept here to compare a take-over with.
    void contentStored(qint64 changeCount, StoredContent stored) override;
    // The clipboard manager keeps nothing more of the change's owner (X11ClipboardManager).
    void storedContentDeleted(qint64 changeCount) override;
    bool writeWithPending(const Contents &contents, const QList<PendingData> &pending) override;

protected:
    void readPlanChanged() override;

private:
    void takeChange(const X11ClipboardReader::Change &change);
    bool isOwnWindow(quint32 window) const;
    bool isManagerWindow(quint32 window) const;
    // Whether the plan would keep content of these types past its owner (no secret, nothing marked).
    bool mayKeepAlive(const X11ClipboardManager::Content &content) const;

    QClipboard *m_clipboard = nullptr;
    qint64 m_changeCount = 0;
    ClipboardSnapshotPtr m_snapshot;
    // Windows of this process's own X11 connection share its resource id base.
    quint32 m_ownIdBase = 0;
    quint32 m_ownIdMask = 0;
    qint64 m_lastWriteCount = -1;
    bool m_writeAwaitsNotice = false;
    // The latest write is served by the clipboard manager's window, not the toolkit's.
    bool m_writtenThroughManager = false;
    // The content of the last change of another application counted here: a take-over of the same
    // content is no new copy.
    ClipboardSnapshot m_lastForeignChange;
    // m_lastForeignChange is kept without its text, which its text target's bytes stand for.
    bool m_lastForeignTextFromBytes = false;
    quint32 m_lastForeignOwner = 0;
    qint64 m_lastForeignCount = -1;
    // The byte count of m_lastForeignChange's text once it is stored: its text targets are then
    // left out, and the manager says whether a take-over serves that stored text.
    std::optional<qsizetype> m_lastForeignStoredText;
    // Whether m_lastForeignChange's image is stored: its image targets are then left out.
    bool m_lastForeignStoredImage = false;
    // Whether m_lastForeignChange's stored text or image has been deleted since: a take-over of it
    // read after the manager let it go is still no new copy.
    bool m_lastForeignStoredDeleted = false;
    // The change whose text or image the manager was told is stored, and its owner: a deletion of
    // it reaches the manager also once a later change (its own take-over, read as one) has come.
    qint64 m_storedCount = -1;
    quint32 m_storedOwner = 0;
    // The latest change whose snapshot content its reader has taken.
    qint64 m_releasedCount = -1;
    std::unique_ptr<X11ClipboardManager> m_manager;
    // Last member: its thread stops before anything it reads through goes away.
    std::unique_ptr<X11ClipboardReader> m_reader;
    std::atomic<bool> m_readWithoutPlan{false};
};
