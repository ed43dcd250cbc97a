#include "platform/notifications/NotificationCenter.h"

#include "platform/system/InstalledLayer.h"

#include <QMetaObject>
#include <QtGlobal>

namespace {

// Stands in until the application installs the desktop's notification centre.
class NullNotificationCenter final : public NotificationCenter {
public:
    void add(const NotificationRequest &, AddCompletion completion) override {
        if (!completion)
            return;
        QMetaObject::invokeMethod(
            this, [completion] { completion(QStringLiteral("No notification service is available")); },
            Qt::QueuedConnection);
    }
    void removeNotifications(const QStringList &) override {}
};

using Installed = InstalledLayer<NotificationCenter, NullNotificationCenter>;

} // namespace

NotificationCenterDelegate::~NotificationCenterDelegate() = default;

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::current() {
    return Installed::current();
}

void NotificationCenter::install(std::unique_ptr<NotificationCenter> center) {
    Installed::install(std::move(center), "A notification centre");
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

void NotificationCenter::queryServerSupport(ServerSupportCompletion completion) {
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        this, [completion] { completion(NotificationServerSupport::none); }, Qt::QueuedConnection);
}

void NotificationCenter::deliverResponse(const NotificationResponse &response) {
    if (m_delegate)
        m_delegate->didReceiveResponse(response, [] {});
}
