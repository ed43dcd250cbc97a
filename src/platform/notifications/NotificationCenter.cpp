#include "platform/notifications/NotificationCenter.h"

#include "platform/notifications/FreedesktopNotificationCenter.h"

NotificationCenterDelegate::~NotificationCenterDelegate() = default;

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::current() {
    static FreedesktopNotificationCenter *center = new FreedesktopNotificationCenter(); // process lifetime
    return *center;
}

std::optional<NotificationCategory> NotificationCenter::category(const QString &identifier) const {
    if (identifier.isEmpty())
        return std::nullopt;
    for (const NotificationCategory &category : m_categories) {
        if (category.identifier == identifier)
            return category;
    }
    return std::nullopt;
}

void NotificationCenter::deliverResponse(const NotificationResponse &response) {
    if (m_delegate)
        m_delegate->didReceiveResponse(response, [] {});
}
