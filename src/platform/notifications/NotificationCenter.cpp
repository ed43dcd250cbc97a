/*
 * Holds what notification centres share: finding a registered category by identifier, answering
 * for centres without a service, and handing responses to the delegate.
 */
#include "platform/notifications/NotificationCenter.h"

#include <QMetaObject>

#include <QtGlobal>

NotificationCenterDelegate::~NotificationCenterDelegate() = default;

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent) {}

NotificationCenter::~NotificationCenter() = default;

std::optional<NotificationCategory> NotificationCenter::category(const QString &identifier) const {
    if (identifier.isEmpty())
        return std::nullopt;
    for (const NotificationCategory &category : m_categories) {
        if (category.identifier == identifier)
            return category;
    }
    return std::nullopt;
}

void NotificationCenter::queryServerSupport(ServerSupportCompletion completion) {
    if (!completion)
        return;
    // Queued although the answer is already known, so the completion never runs inside the
    // caller's own call; it is dropped if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [completion] { completion(NotificationServerSupport::none); }, Qt::QueuedConnection);
}

void NotificationCenter::deliverResponse(const NotificationResponse &response) {
    if (m_delegate)
        m_delegate->didReceiveResponse(response, [] {});
}
