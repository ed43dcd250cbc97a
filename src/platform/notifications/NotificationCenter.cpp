#include "platform/notifications/NotificationCenter.h"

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

NotificationCenter *g_current = nullptr;
bool g_standInHandedOut = false;

} // namespace

NotificationCenterDelegate::~NotificationCenterDelegate() = default;

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::current() {
    if (!g_current) {
        g_current = new NullNotificationCenter(); // lives as long as the process, like an installed one
        g_standInHandedOut = true;
    }
    return *g_current;
}

void NotificationCenter::install(std::unique_ptr<NotificationCenter> center) {
    if (!center)
        return;
    if (g_standInHandedOut)
        qWarning("A notification centre was installed after the stand-in had been handed out");
    g_standInHandedOut = false;
    g_current = center.release(); // never destroyed: see install()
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
