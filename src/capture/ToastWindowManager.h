#pragma once

#include "capture/CapturedClipboardItem.h"
#include "capture/OwnCopyState.h"
#include "capture/ToastItem.h"
#include "platform/system/MonotonicClock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class NotificationCenter;
class NotificationCenterDelegate;

// Keeps the application's own clipboard writes out of the history, and asks the user before a
// copy is saved when automatic saving is off. It shows no window: a question is a notification
// with a "Save to Kestrova" action. Main thread only.
class ToastWindowManager : public QObject {
    Q_OBJECT

public:
    using SaveAction = std::function<void(const QList<ToastItem> &items)>;

    static inline const QString copyCategoryIdentifier = QStringLiteral("KESTROVA_COPY_CATEGORY");
    static constexpr std::chrono::milliseconds repeatInterval{1500};
    static constexpr std::chrono::seconds pendingSaveLifetime{1800};
    // A question's body shows at most this many characters of the copy.
    static constexpr qsizetype maximumPreviewLength = 200;

    ToastWindowManager(NotificationCenter &center, MonotonicClock &clock, QObject *parent = nullptr);
    ~ToastWindowManager() override;

    // The last question: its preview and when it was posted (nothing: never).
    QString lastPreview() const { return m_lastPreview; }
    std::optional<MonotonicClock::Duration> lastTriggerTime() const { return m_lastTriggerTime; }

    // The own-write guard. Writers follow PasteboardWriter's protocol; capture reads the fields.
    bool isProcessingSave() const { return m_isProcessingSave; }
    void setProcessingSave(bool processing) { m_isProcessingSave = processing; }
    qint64 finalChangeCount() const { return m_finalChangeCount; }
    void setFinalChangeCount(qint64 count) { m_finalChangeCount = count; }
    std::optional<QString> explicitlyCopiedText() const { return m_explicitlyCopiedText; }
    // Writers set the own content through these; each call announces explicitlyCopiedWritten().
    void setExplicitlyCopiedText(const std::optional<QString> &text);
    // The image the application last wrote or asked about: its byte count and a digest of its
    // bytes, so that only the same image counts as the application's own.
    std::optional<qint64> explicitlyCopiedDataCount() const { return m_explicitlyCopiedDataCount; }
    std::optional<QString> explicitlyCopiedDataDigest() const { return m_explicitlyCopiedDataDigest; }
    // digest: the data's digest when the caller knows it (a stored item keeps it), which spares
    // hashing megabytes on the main thread.
    void setExplicitlyCopiedData(const std::optional<QByteArray> &data,
                                 const std::optional<QString> &digest = std::nullopt);
    // An image known by its byte count and digest alone (a stored item's, not read here).
    void setExplicitlyCopiedImage(qint64 byteCount, const std::optional<QString> &digest);
    // All three fields at once; capture sets them this way, without the announcement.
    OwnCopyState explicitlyCopied() const;
    void restoreExplicitlyCopied(const OwnCopyState &state);

    // The save action of each open question, by the identifier of its notification.
    QHash<QString, std::function<void()>> &pendingSaves() { return m_pendingSaves; }

    // imageDigest, when known, is Item::imageDigest() of the item's image data.
    void askBeforeSaving(const CapturedClipboardItem &item, SaveAction onSave,
                         const std::optional<QString> &imageDigest = std::nullopt);
    void scheduleExpiry(const QString &key);
    void removePendingSave(const QString &key);

    NotificationCenter &notificationCenter() const { return *m_center; }
    // The delegate installed before every question (the application's NotificationDelegate).
    void setNotificationDelegate(NotificationCenterDelegate *delegate) { m_delegate = delegate; }
    // Where the image of a copy waiting for an answer is kept; in memory when empty or unwritable.
    void setPendingImageFolder(const QString &folder) { m_pendingImageFolder = folder; }
    QString pendingImageFolder() const { return m_pendingImageFolder; }

Q_SIGNALS:
    // A writer set the own text or image; explicitlyCopied() has the new state.
    void explicitlyCopiedWritten();

private:
    void postSaveNotification(const CapturedClipboardItem &item, const SaveAction &onSave);

    NotificationCenter *m_center;
    MonotonicClock *m_clock;
    NotificationCenterDelegate *m_delegate = nullptr;
    QString m_lastPreview;
    std::optional<MonotonicClock::Duration> m_lastTriggerTime;
    bool m_isProcessingSave = false;
    qint64 m_finalChangeCount = -1;
    std::optional<QString> m_explicitlyCopiedText;
    std::optional<qint64> m_explicitlyCopiedDataCount;
    std::optional<QString> m_explicitlyCopiedDataDigest;
    QString m_pendingImageFolder;
    QHash<QString, std::function<void()>> m_pendingSaves;
};
