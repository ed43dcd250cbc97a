#pragma once

#include "capture/CapturePreparation.h"
#include "capture/CapturedClipboardItem.h"
#include "capture/ClipboardContentReader.h"
#include "capture/ClipboardSourceAttribution.h"
#include "capture/OwnCopyState.h"
#include "capture/ToastItem.h"
#include "model/Item.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/settings/SettingsKeys.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipboardPollingMonitor;
class ModelContext;
struct ModelChanges;
class NotificationCenter;
class Pasteboard;
class SocialPreviewService;
class StorageBudgetManager;
class StoreWriter;
class ToastWindowManager;
class UserDefaults;
class Workspace;

// Turns every new copy made in another application into a history entry: notes which application
// was in front, runs the skip checks, reads and classifies the content, drops duplicates, and
// saves it or asks first. Each change the clipboard announces is noted at once, with the content
// read for that change, and the tick runs every 0.5 s besides, so that no copy is missed however
// quickly the user copies or however busy the main thread is.
//
// The main thread only decides: the tick runs the cheap checks up to the point where a change is
// spent, and the checks that need settings, the own-copy state or the store once the copy is
// prepared. Reading files, decoding and encoding images, classifying and scanning texts, digests
// and preview images run on the service's own worker threads. Copies are decided in the order
// they were made, whichever finishes first, and the application's own writes take their place in
// that order too. Destroying the service never waits for a worker: what is still running finishes
// on its own and its result is dropped.
class ClipboardCaptureService : public QObject {
    Q_OBJECT

public:
    static inline const QString unknownAppName = QStringLiteral("Unknown App");

    struct Dependencies {
        Pasteboard *pasteboard = nullptr;
        Workspace *workspace = nullptr;
        UserDefaults *defaults = nullptr;
        ToastWindowManager *toastManager = nullptr;
        NotificationCenter *notificationCenter = nullptr; // for the sensitive-content notice
        StorageBudgetManager *storageBudget = nullptr;
        // Fetches the picture of a saved link; none in tests that leave previews out.
        SocialPreviewService *linkPreviews = nullptr;
        // The history store's private folder, where copies waiting for an answer keep their images
        // (the application's data folder when empty) and where a large image's TIFF is written as
        // it is coded, on its way to the store (held in memory when empty).
        QString privateFolder;
        // Runs one copy's heavy steps; the application's capture pool when absent.
        std::function<void(std::function<void()> work)> executor;
    };

    // Every dependency but the executor, privateFolder and linkPreviews must be given.
    explicit ClipboardCaptureService(const Dependencies &dependencies, QObject *parent = nullptr);
    ~ClipboardCaptureService() override;

    // Decided copies are written by the writer when it writes the capture context's store; saved by
    // the context itself otherwise (an in-memory store).
    void setStoreWriter(StoreWriter *writer);
    // Copies handed to the writer whose rows are not in the context yet.
    qsizetype unsavedCopyCount() const { return m_unsaved.size(); }

    void startCapture(ModelContext *context);
    void stopCapture();

    void handleTick(ModelContext &context);
    // Copies that were spent by a tick but are not decided yet.
    bool hasPendingCopies() const { return !m_pending.empty(); }

    // The skip checks.
    bool isIgnoredApp(const QString &appName) const;
    bool isCaptureEnabled(const QString &kind) const;
    void notifySensitiveContentSkipped(const QString &reason);

    // The copies the user chose to keep when asked, a second apart from the moment of the answer.
    // An image's record (its preview decoded) is made on the capture pool; all are stored as
    // automatic saves are, in the order of the answers.
    void saveReviewedItems(const QList<ToastItem> &items, ModelContext &context);

    // Run after every save attempt; by default it queues a link preview and schedules the
    // storage-budget cleanup. (Sync hears the save itself from the context.)
    std::function<void(const ItemPtr &item, ModelContext &context)> didSave;

    qint64 pasteboardChangeCount() const { return m_pasteboardChangeCount; }
    const ClipboardSourceAttribution &sourceAttribution() const { return m_sourceAttribution; }
    ClipboardPollingMonitor &pollingMonitor() const { return *m_pollingMonitor; }

private:
    struct PendingCopy {
        enum class State { AwaitingSnapshot, Skipped, Preparing, Prepared, OwnWrite };
        State state = State::AwaitingSnapshot;
        quint64 sequence = 0;
        qint64 changeCount = 0;
        QString appName;
        QPointer<ModelContext> context;
        ClipboardSnapshotPtr snapshot;
        std::optional<PreparedCapture> prepared;
        OwnCopyState ownWrite; // State::OwnWrite: what the writer set
    };

    // Notes the clipboard's latest change as a copy to decide, when it is one (not paused, not
    // the application's own write, not seen yet); reads nothing.
    bool noteChange(ModelContext &context);
    void advance();
    void takeSnapshots();
    void letGoOffThisThread(PendingCopy &copy);
    void dispatch(PendingCopy &copy);
    void takePrepared(PreparedCapture prepared);
    bool isMarkedNotToKeep(const ClipboardSnapshot &snapshot) const;
    bool isOwnClipboardContent(const PendingCopy &copy) const;
    void decide(PendingCopy &copy);
    void ownCopyWritten();
    CaptureHints currentHints(const QString &appName) const;
    bool shouldSkipSensitive(const CapturedClipboardItem &item, const PreparedCapture *prepared);
    bool isOwnCopy(const CapturedClipboardItem &item, const ItemPtr &record) const;
    bool isExistingDuplicate(const CapturedClipboardItem &item, ModelContext &context,
                             const ItemPtr &record) const;
    // Item::imageDigest() of the copy's image, held or in its file.
    static QString imageDigestOf(const CapturedClipboardItem &item);
    // A copy's text stored as the very bytes read from the clipboard, or its large image, which
    // the clipboard may then read back from the store instead of keeping them.
    struct StoredClipboardContent {
        qint64 changeCount = 0;
        Pasteboard::StoredContent::Kind kind = Pasteboard::StoredContent::Kind::Text;
        QByteArray clipboardBytes;
    };
    static std::optional<StoredClipboardContent> storedClipboardContent(const PendingCopy &copy,
                                                                        const Item &record);
    // Stores the record stamped with the present moment.
    void saveRecord(const ItemPtr &item, ModelContext &context,
                    std::optional<StoredClipboardContent> clipboardContent = std::nullopt);
    // Stores the record as it is: through the writer when it writes the context, else at once.
    void storeRecord(const ItemPtr &item, ModelContext &context,
                     std::optional<StoredClipboardContent> clipboardContent = std::nullopt);
    // A batch of answered copies, waiting for its records or for the batches answered before it.
    struct ReviewedSave {
        quint64 sequence = 0;
        QPointer<ModelContext> context;
        std::optional<QList<ItemPtr>> records; // once made
        // The images' files, let go of on the pool when the batch is dropped unstored.
        std::vector<SpooledValuePtr> files;
    };
    static QList<ItemPtr> makeReviewedRecords(const QList<ToastItem> &items, const QDateTime &answered);
    void takeReviewedRecords(quint64 sequence, QList<ItemPtr> records);
    void storeReviewed();
    // Tells the clipboard that the copy's content is stored in the item's row, and later when that
    // row is deleted.
    void tellClipboardStored(const Item &item, ModelContext &context,
                             const std::optional<StoredClipboardContent> &content);
    void clipboardStoredRowSaved(const ModelChanges &changes);
    void refreshSourceAttribution();
    void applicationDidActivate(const std::optional<struct RunningApplication> &application);
    bool switchIsOn(const SettingKey<bool> &key) const;
    void spend(qint64 changeCount) { m_pasteboardChangeCount = changeCount; }
    void defaultDidSave(const ItemPtr &item, ModelContext &context);
    // The copy's text and the other, both trimmed, are the same text.
    static bool sameTrimmedText(const CapturedClipboardItem &item, const QString &text);
    // The same with a copy not saved yet, which holds a large text as UTF-8.
    static bool sameTrimmedText(const CapturedClipboardItem &item, const Item &unsaved);
    // A copy of this many bytes or more (as held in memory) hands its freed heap back afterwards.
    static constexpr qint64 largeCopyBytes = 8 * 1024 * 1024;
    // A copied image of this many bytes or more is not kept by the clipboard once it is stored.
    static constexpr qint64 largeClipboardImageBytes = 1024 * 1024;
    static qint64 heldBytes(const ClipboardSnapshot &snapshot);
    void scheduleHeapTrim();

    ClipboardPollingMonitor *m_pollingMonitor;
    Pasteboard &m_pasteboard;
    Workspace &m_workspace;
    UserDefaults &m_defaults;
    ToastWindowManager &m_toastManager;
    NotificationCenter &m_notificationCenter;
    StorageBudgetManager &m_storageBudget;
    SocialPreviewService *m_linkPreviews = nullptr;
    QString m_spoolFolder;
    qint64 m_pasteboardChangeCount = 0;
    ClipboardSourceAttribution m_sourceAttribution;
    QPointer<ModelContext> m_captureContext;
    QPointer<StoreWriter> m_storeWriter;
    // The row whose text or image the clipboard was last told it may read back (tellClipboardStored).
    struct ClipboardStoredRow {
        qint64 changeCount = 0;
        qint64 key = 0;
    };
    std::optional<ClipboardStoredRow> m_clipboardStoredRow;
    QMetaObject::Connection m_clipboardStoredWatch;
    // Handed to the writer and not registered with the context yet, in copy order: a copy equal to
    // one of them is a duplicate although the store does not hold it yet.
    QList<ItemPtr> m_unsaved;

    // Runs each copy's preparation, made a job by OwnerMailbox::job: its result comes back here
    // while the service lives, and a copy still queued once the service is gone is skipped.
    std::function<void(std::function<void()>)> m_executor;
    std::deque<PendingCopy> m_pending;
    std::deque<ReviewedSave> m_reviewed;
    quint64 m_nextReviewedSequence = 1;
    quint64 m_nextSequence = 1;
    bool m_advancing = false;
    bool m_advanceAgain = false;
    bool m_heapTrimScheduled = false;
    // The own-copy state as the copies being decided see it: the manager's fields with the own
    // writes made after a pending copy held back until that copy is decided.
    OwnCopyState m_ownCopy;
};
