/*
 * Turns a copied item into a notification asking whether to keep it, and holds the save action
 * until it is answered. askBeforeSaving() drops quick repeats, records the content as the
 * application's own, and queues postSaveNotification(), which moves image bytes to a file where it
 * can and stores the action in m_pendingSaves under the notification's identifier.
 * scheduleExpiry() and a failed delivery both remove that entry again. The setters above that path
 * write the same own-content fields and emit a signal, which askBeforeSaving() and
 * restoreExplicitlyCopied() do not.
 */
#include "capture/ToastWindowManager.h"

#include "model/Item.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/store/SpooledValue.h"

#include <QPointer>
#include <QUuid>

#include <cstdio>

namespace {

// A copy may be megabytes long: the question quotes its start.
QString quoted(const QString &preview) {
    // Exactly 200 characters pass unchanged; 201 become the first 200 and an ellipsis. If the
    // character at index 199 is the first half of a surrogate pair, 199 are kept instead.
    if (preview.size() <= ToastWindowManager::maximumPreviewLength)
        return preview;
    qsizetype length = ToastWindowManager::maximumPreviewLength;
    if (preview[length - 1].isHighSurrogate())
        --length; // never split a character in two
    return preview.left(length) + QChar(0x2026);
}

} // namespace

ToastWindowManager::ToastWindowManager(NotificationCenter &center, MonotonicClock &clock, QObject *parent)
    : QObject(parent)
    , m_center(&center)
    , m_clock(&clock) {}

ToastWindowManager::~ToastWindowManager() = default;

// Leaves the image count and digest as they are: text and image are set independently, so a writer
// replacing one with the other has to clear the old one itself.
void ToastWindowManager::setExplicitlyCopiedText(const std::optional<QString> &text) {
    m_explicitlyCopiedText = text;
    Q_EMIT explicitlyCopiedWritten();
}

void ToastWindowManager::setExplicitlyCopiedData(const std::optional<QByteArray> &data,
                                                 const std::optional<QString> &digest) {
    // Count and digest are set and cleared together here. Without a digest from the caller the
    // whole data is hashed on the spot.
    if (!data) {
        m_explicitlyCopiedDataCount.reset();
        m_explicitlyCopiedDataDigest.reset();
    } else {
        m_explicitlyCopiedDataCount = data->size();
        m_explicitlyCopiedDataDigest = digest ? *digest : Item::imageDigest(*data);
    }
    Q_EMIT explicitlyCopiedWritten();
}

void ToastWindowManager::setExplicitlyCopiedImage(qint64 byteCount, const std::optional<QString> &digest) {
    m_explicitlyCopiedDataCount = byteCount;
    // Stored as given, even when absent: there are no bytes here to compute a digest from.
    m_explicitlyCopiedDataDigest = digest;
    Q_EMIT explicitlyCopiedWritten();
}

OwnCopyState ToastWindowManager::explicitlyCopied() const {
    return OwnCopyState{m_explicitlyCopiedText, m_explicitlyCopiedDataCount, m_explicitlyCopiedDataDigest};
}

void ToastWindowManager::restoreExplicitlyCopied(const OwnCopyState &state) {
    m_explicitlyCopiedText = state.text;
    m_explicitlyCopiedDataCount = state.dataCount;
    m_explicitlyCopiedDataDigest = state.dataDigest;
}

void ToastWindowManager::askBeforeSaving(const CapturedClipboardItem &item, SaveAction onSave,
                                         const std::optional<QString> &imageDigest) {
    const MonotonicClock::Duration now = m_clock->now();
    // A dropped repeat does not renew the time, so the interval runs from the last question asked.
    // With one at 0 ms, the same preview at 1000 ms is ignored and at 1600 ms asks again.
    if (item.preview == m_lastPreview && m_lastTriggerTime && now - *m_lastTriggerTime < repeatInterval)
        return;
    m_lastPreview = item.preview.toString();
    m_lastTriggerTime = now;
    // The same content copied again is the application's own until another copy is handled.
    m_explicitlyCopiedText = item.rawText;
    if (item.hasImage()) {
        m_explicitlyCopiedDataCount = item.imageByteCount();
        // The cheapest source comes first: the caller's digest, then the file, then the bytes in
        // memory. The last branch dereferences rawImageData, so hasImage() must mean that one of
        // the two is present.
        m_explicitlyCopiedDataDigest = imageDigest      ? *imageDigest
                                       : item.imageFile ? Item::imageDigest(*item.imageFile)
                                                        : Item::imageDigest(*item.rawImageData);
    } else {
        // A copy without an image must not leave the previous image marked as the application's
        // own.
        m_explicitlyCopiedDataCount.reset();
        m_explicitlyCopiedDataDigest.reset();
    }
    // The question shows the same (shared) text that repeated copies are compared with.
    CapturedClipboardItem posted = item;
    posted.preview = m_lastPreview;
    // Queued, so the file writing and the notification wait until the caller has returned to the
    // event loop. The lambda holds its own copies of the item and the action, and Qt drops the
    // call if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, posted, onSave] { postSaveNotification(posted, onSave); }, Qt::QueuedConnection);
}

void ToastWindowManager::postSaveNotification(const CapturedClipboardItem &item, const SaveAction &onSave) {
    // Names the notification and its pending save; the toast's own id is a separate UUID.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ToastItem toast{QUuid::createUuid(), item.type,         item.preview.toString(), item.appName,
                    item.rawText,        item.rawImageData, item.byteCount};
    // A waiting image stays on disk until the answer; the file goes with the pending save, whether
    // it runs, is dismissed, expires or is refused. An image written to a file while it was coded
    // waits in that file.
    SpooledValuePtr imageFile = item.imageFile;
    // The file is adopted only after a complete write and a successful finish(). On any failure
    // imageFile stays null and the bytes remain in the toast, so the question is still asked with
    // the image in memory.
    if (!imageFile && toast.rawImageData) {
        if (std::shared_ptr<SpooledValue> written = SpooledValue::create(m_pendingImageFolder)) {
            if (written->device().write(*toast.rawImageData) == toast.rawImageData->size() &&
                written->finish())
                imageFile = std::move(written);
        }
    }
    // The answer hands the file itself on: reading it back here would hold the window.
    if (imageFile)
        toast.rawImageData.reset();
    // Moved only after the check above, because the move leaves the local pointer null.
    toast.imageFile = std::move(imageFile);
    // Entered before the notification is added, so that the action is already there when an answer
    // or an error comes back. The lambda's copy of the toast keeps the image file referenced.
    m_pendingSaves.insert(key, [onSave, toast] { onSave({toast}); });
    scheduleExpiry(key);

    NotificationRequest request;
    request.identifier = key;
    request.content.title = QStringLiteral("Kestrova");
    request.content.subtitle = QStringLiteral("Copied from ") + item.appName;
    request.content.body = quoted(toast.preview);
    request.content.categoryIdentifier = copyCategoryIdentifier;

    if (m_delegate)
        m_center->setDelegate(m_delegate);
    // The callback may run after the manager is gone, so it holds a guarded pointer rather than
    // this.
    QPointer<ToastWindowManager> self(this);
    m_center->add(request, [self, key](const std::optional<QString> &error) {
        if (!error)
            return;
        std::printf("Failed to send native notification: %s\n", qPrintable(*error));
        std::fflush(stdout);
        if (self)
            QMetaObject::invokeMethod(
                self, [self, key] { self->removePendingSave(key); }, Qt::QueuedConnection);
    });
}

// After 1800 seconds, converted to 1,800,000 ms for the clock, the save is forgotten and its
// notification withdrawn. The notification is withdrawn even if the manager no longer exists, so
// the centre has to outlive the callback.
void ToastWindowManager::scheduleExpiry(const QString &key) {
    QPointer<ToastWindowManager> self(this);
    NotificationCenter *center = m_center;
    m_clock->callAfter(std::chrono::duration_cast<std::chrono::milliseconds>(pendingSaveLifetime),
                       [self, center, key] {
                           if (self)
                               self->m_pendingSaves.remove(key);
                           center->removeNotifications({key});
                       });
}

// Discards the action without running it. An unknown key is harmless, as when the expiry fires
// after the entry has already gone.
void ToastWindowManager::removePendingSave(const QString &key) {
    m_pendingSaves.remove(key);
}
