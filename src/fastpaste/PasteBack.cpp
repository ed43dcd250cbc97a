/*
 * Carries a picked item from the clipboard write to the paste. pasteItem drops any earlier paste
 * and banner, writes the content, and then either closes the panel and returns to the previous
 * application or starts a PasteTask for it. The task reports to pasteFinished, which brings the
 * panel back with a message unless the keys were sent or the paste was cancelled. m_task refers to
 * the latest task, so at most one paste is tracked at a time.
 */
#include "fastpaste/PasteBack.h"

#include "capture/PasteboardWriter.h"
#include "fastpaste/PasteTask.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "model/PersistenceLog.h"
#include "platform/paste/PastePlatform.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"

#include <QDateTime>

PasteBack::PasteBack(QuickPasteHUDState &state, PasteboardWriter &writer, PastePlatform &platform,
                     MonotonicClock &clock, UserDefaults &defaults, ModelContext &context,
                     std::function<void(const QString &)> announce, Panel panel, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_writer(writer)
    , m_platform(platform)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_context(context)
    , m_announce(std::move(announce))
    , m_panel(std::move(panel)) {}

PasteBack::~PasteBack() {
    cancelPendingPaste();
}

void PasteBack::cancelPendingPaste() {
    if (!m_task)
        return;
    m_task->cancel();
    // Deletion waits for the event loop, so this also works when called from one of the task's own
    // signals. Clearing the pointer makes the paste count as gone at once.
    m_task->deleteLater();
    m_task.clear();
}

bool PasteBack::hasPendingPaste() const {
    // A finished task stays in m_task until the next paste or cancellation, so the pointer alone
    // does not mean that one is pending.
    return m_task && !m_task->isFinished();
}

void PasteBack::pasteItem(const ItemPtr &item, const std::optional<QString> &transformedText, bool copyOnly) {
    cancelPendingPaste();
    m_state.setNeedsAccessibilityPermission(false);
    m_state.setOperationMessage(std::nullopt);
    // The clipboard comes before the panel: if the write fails, the panel has not been closed and
    // shows the message that writeToClipboard set.
    if (!item || !writeToClipboard(item, transformedText))
        return;
    // The parameter hides the method of the same name, hence this->.
    if (copyOnly)
        this->copyOnly();
    else
        paste(item);
}

bool PasteBack::writeToClipboard(const ItemPtr &item, const std::optional<QString> &transformedText) {
    // A given transformed text wins even when it is empty, and it also rules out the image branch
    // below, so an image item with a transformed text is written as text.
    std::optional<QString> text = transformedText;
    if (!text && item->isTextual())
        text = item->textContent();
    // An image is read from the store where it is pasted, never here: its size tells whether it has one.
    std::optional<qint64> imageBytes;
    if (!transformedText && item->contentTypeInAnyCase() == StorageContentType::image)
        imageBytes = item->imageDataByteCount();
    if (!text && !imageBytes) {
        // A file item ends here too: a path is no content to paste.
        m_state.setOperationMessage(QStringLiteral("This item has no content available to paste."));
        return false;
    }
    // Exactly one kind is written, with text first. imageBytes is dereferenced only without text,
    // where the check above guarantees it has a value.
    const bool written =
        text ? m_writer.writeText(*text)
             : m_writer.writeImage(item->deferredImageData(), *imageBytes, item->imageDigest());
    if (!written) {
        m_state.setOperationMessage(
            QStringLiteral("Couldn't copy the item to the clipboard. Please try again."));
        return false;
    }
    return true;
}

void PasteBack::copyOnly() {
    m_state.setSearchText(QString());
    // Asked before the panel closes, so that closing it cannot change the answer. Without a
    // provider there is no destination, and the copy still completes.
    const std::optional<RunningApplication> destination =
        m_panel.pasteDestination ? m_panel.pasteDestination() : std::nullopt;
    if (m_panel.closeHUD)
        m_panel.closeHUD();
    // Only back to where the user was; nothing waits for it and no keys follow.
    if (destination && destination->processIdentifier != m_platform.ownProcessIdentifier() &&
        !m_platform.isTerminated(*destination))
        m_platform.activate(*destination);
    if (m_announce)
        m_announce(QStringLiteral("Copied to clipboard"));
}

bool PasteBack::moveToTopAfterPaste() const {
    return m_defaults.value(SettingsKeys::moveToTopAfterPaste);
}

void PasteBack::moveToTop(const ItemPtr &item) {
    // Kept so that a failed save can put the old time back.
    const QDateTime previous = item->timestamp();
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    if (const auto error = m_context.save()) {
        // Logged under the entry point the user acted through.
        PersistenceLog::logFailure(*error, "save", __FILE__, "pasteItem", __LINE__);
        // Left in memory, the new time would go out with the next unrelated save.
        item->setTimestamp(previous);
    }
}

void PasteBack::paste(const ItemPtr &item) {
    // The item moves up before the paste is attempted, so it keeps its new place even if the paste
    // then fails. Copy only does not move it.
    if (moveToTopAfterPaste())
        moveToTop(item);
    m_state.setSearchText(QString());
    const std::optional<RunningApplication> destination =
        m_panel.pasteDestination ? m_panel.pasteDestination() : std::nullopt;
    if (m_panel.closeHUD)
        m_panel.closeHUD();

    // The panel has just been closed, so it has to be shown again for the message to be seen.
    if (!destination) {
        if (m_panel.showPanelAgain)
            m_panel.showPanelAgain();
        m_state.setOperationMessage(pasteFailureMessage(PasteFailureReason::destinationUnavailable));
        return;
    }
    auto *task = new PasteTask(m_platform, m_clock, *destination, this);
    m_task = task;
    // Connected before start(), since a result reported during that call would otherwise be
    // missed.
    connect(task, &PasteTask::finished, this, &PasteBack::pasteFinished);
    task->start();
}

void PasteBack::pasteFinished(PasteFailureReason reason, bool posted) {
    // A cancelled paste stays silent: the user may have moved on to another window, and showing
    // the panel again would take the focus from it.
    if (posted || reason == PasteFailureReason::cancelled)
        return;
    // Only a missing permission sets the flag; the other reasons clear it.
    m_state.setNeedsAccessibilityPermission(reason == PasteFailureReason::permissionMissing);
    m_state.setOperationMessage(pasteFailureMessage(reason));
    if (m_panel.showPanelAgain)
        m_panel.showPanelAgain();
}
