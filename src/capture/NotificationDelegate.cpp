/*
 * Carries out the user's answer to a copy notification: the save action runs the pending save
 * stored under the request's identifier, and a dismissal discards it. Both are queued to the
 * manager's thread, so pendingSaves() is touched only there.
 */
#include "capture/NotificationDelegate.h"

#include "capture/ToastWindowManager.h"

NotificationDelegate::NotificationDelegate(ToastWindowManager &manager, NotificationCenter &center)
    : m_manager(manager)
    , m_center(center) {}

void NotificationDelegate::configure() {
    m_center.setDelegate(this);
    registerCopyCategory();
}

void NotificationDelegate::registerCopyCategory() {
    NotificationCategory category;
    category.identifier = ToastWindowManager::copyCategoryIdentifier;
    category.actions = {NotificationAction{saveActionIdentifier, saveActionTitle}};
    category.customDismissAction = true;
    m_center.setNotificationCategories({category});
}

void NotificationDelegate::didReceiveResponse(const NotificationResponse &response,
                                              std::function<void()> completionHandler) {
    handleResponse(response, completionHandler);
}

void NotificationDelegate::handleResponse(const NotificationResponse &response,
                                          const std::function<void()> &completionHandler) {
    const QString key = response.requestIdentifier;
    if (response.actionIdentifier == saveActionIdentifier) {
        // The key is captured by value because the response may be gone when the call runs. The
        // delegate itself is captured as a pointer and must outlive the queued call.
        QMetaObject::invokeMethod(
            &m_manager, [this, key] { runPendingSave(key); }, Qt::QueuedConnection);
    } else if (response.actionIdentifier == NotificationResponse::dismissActionIdentifier &&
               response.content.categoryIdentifier == ToastWindowManager::copyCategoryIdentifier) {
        QMetaObject::invokeMethod(
            &m_manager, [this, key] { discardPendingSave(key); }, Qt::QueuedConnection);
    }
    // Called for unknown actions too, and without waiting for the queued save.
    if (completionHandler)
        completionHandler();
}

void NotificationDelegate::runPendingSave(const QString &key) {
    // The entry is removed before the save runs, so a second response with the same key finds
    // nothing to run.
    const std::function<void()> save = m_manager.pendingSaves().take(key);
    if (save)
        save();
}

void NotificationDelegate::discardPendingSave(const QString &key) {
    m_manager.pendingSaves().remove(key);
}
