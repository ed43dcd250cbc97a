#pragma once

#include "capture/CapturedClipboardItem.h"
#include "capture/ClipboardContentReader.h"
#include "capture/ClipboardSourceAttribution.h"
#include "capture/ToastItem.h"
#include "model/Item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class ClipboardPollingMonitor;
class ModelContext;
class NotificationCenter;
class Pasteboard;
class StorageBudgetManager;
class ToastWindowManager;
class UserDefaults;
class Workspace;

// Turns every new copy made in another application into a history entry: notes which application
// was in front, runs the skip checks, reads and classifies the content, drops duplicates, and
// saves it or asks first. The tick runs every 0.5 s and as soon as the clipboard announces a
// change, so that no copy is missed however quickly the user copies. Main thread only.
class ClipboardCaptureService : public QObject {
    Q_OBJECT

public:
    static inline const QString unknownAppName = QStringLiteral("Unknown App");
    static inline const QString passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");
    // Types whose presence keeps a copy out of the history.
    static const QSet<QString> &excludedPasteboardTypes();

    struct Dependencies {
        Pasteboard *pasteboard = nullptr;
        Workspace *workspace = nullptr;
        UserDefaults *defaults = nullptr;
        ToastWindowManager *toastManager = nullptr;
        NotificationCenter *notificationCenter = nullptr; // for the sensitive-content notice
        StorageBudgetManager *storageBudget = nullptr;    // the shared one when absent
    };

    static ClipboardCaptureService &shared();
    explicit ClipboardCaptureService(const Dependencies &dependencies, QObject *parent = nullptr);
    ~ClipboardCaptureService() override;

    void startCapture(ModelContext *context);
    void stopCapture();
    bool isCapturing() const;

    void handleTick(ModelContext &context);

    // The skip checks.
    bool isIgnoredApp(const QString &appName) const;
    bool isCaptureEnabled(const QString &kind) const;
    bool shouldSkipSensitive(const CapturedClipboardItem &item);
    bool isOwnCopy(const CapturedClipboardItem &item) const;
    void notifySensitiveContentSkipped(const QString &reason);

    // The readers.
    std::optional<CapturedClipboardItem> captureFileURL(const QString &appName) const;
    std::optional<CapturedClipboardItem> captureImage(const QString &appName) const;
    std::optional<CapturedClipboardItem> captureText(const QString &appName) const;

    // Saving.
    bool isExistingDuplicate(const CapturedClipboardItem &item, ModelContext &context) const;
    void save(const CapturedClipboardItem &item, ModelContext &context);
    void saveReviewedItems(const QList<ToastItem> &items, ModelContext &context);
    static std::optional<QString> capturedSizeText(const CapturedClipboardItem &item);
    // The item a capture becomes, with its preview image, size text and byte count.
    static ItemPtr makeItem(const CapturedClipboardItem &item, const QDateTime &timestamp);

    // Run after every save attempt; by default it announces the item to sync, queues a link
    // preview and schedules the storage-budget cleanup.
    std::function<void(const ItemPtr &item, ModelContext &context)> didSave;

    qint64 pasteboardChangeCount() const { return m_pasteboardChangeCount; }
    const ClipboardSourceAttribution &sourceAttribution() const { return m_sourceAttribution; }
    ClipboardPollingMonitor &pollingMonitor() const { return *m_pollingMonitor; }

private:
    void refreshSourceAttribution();
    void applicationDidActivate(const std::optional<struct RunningApplication> &application);
    bool switchIsOn(const QString &key) const;
    void spend(qint64 changeCount) { m_pasteboardChangeCount = changeCount; }
    void defaultDidSave(const ItemPtr &item, ModelContext &context);

    ClipboardPollingMonitor *m_pollingMonitor;
    Pasteboard &m_pasteboard;
    Workspace &m_workspace;
    UserDefaults &m_defaults;
    ToastWindowManager &m_toastManager;
    NotificationCenter &m_notificationCenter;
    StorageBudgetManager &m_storageBudget;
    ClipboardContentReader m_reader;
    qint64 m_pasteboardChangeCount = 0;
    ClipboardSourceAttribution m_sourceAttribution;
    QPointer<ModelContext> m_captureContext;
};
