#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <functional>

class ToastWindowManager;

// Registers the copy notification's category and routes the user's answers to the pending saves
// of ToastWindowManager. Answers are handled on a later turn of the main event loop.
class NotificationDelegate : public NotificationCenterDelegate {
public:
    static inline const QString saveActionIdentifier = QStringLiteral("SAVE_COPY_ACTION");
    static inline const QString saveActionTitle = QStringLiteral("Save to Kestrova");

    NotificationDelegate(ToastWindowManager &manager, NotificationCenter &center);

    // Makes this the centre's delegate and registers the copy category.
    void configure();
    void registerCopyCategory();

    void didReceiveResponse(const NotificationResponse &response,
                            std::function<void()> completionHandler) override;
    void handleResponse(const NotificationResponse &response, const std::function<void()> &completionHandler);

    void runPendingSave(const QString &key);
    void discardPendingSave(const QString &key);

private:
    ToastWindowManager &m_manager;
    NotificationCenter &m_center;
};
