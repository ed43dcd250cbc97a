#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "platform/system/ApplicationIdentity.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

#include <memory>

class DelayedCall;
class MonotonicClock;
class QDBusMessage;
class QDBusServiceWatcher;

// Notifications through the freedesktop notification server (org.freedesktop.Notifications on the
// session bus), with asynchronous calls only. A category's actions become the notification's
// actions; the server's "dismissed by the user" close is the dismiss action of categories that ask
// for it; an expiry only ends the notification. Answers count only when they come from the
// current owner of the server's name and name a notification this process posted there.
class FreedesktopNotificationCenter : public NotificationCenter {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

    // The connection is the session bus unless given; the clock delays requests that ask for it.
    // Notifications carry the identity's name and, as the desktop entry, its identifier.
    explicit FreedesktopNotificationCenter(
        const QDBusConnection &connection = QDBusConnection::sessionBus(), MonotonicClock *clock = nullptr,
        const ApplicationIdentity &identity = ApplicationIdentity::current(), QObject *parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    void add(const NotificationRequest &request, AddCompletion completion) override;
    void removeNotifications(const QStringList &identifiers) override;
    // Asks the server for its capabilities: none when no server answers (one the bus can start on
    // demand is started, as a notification would start it), withActions when it lists "actions".
    void queryServerSupport(ServerSupportCompletion completion) override;
    static NotificationServerSupport supportFromCapabilities(const QStringList &capabilities);

    // The notification's body: the subtitle on a line of its own, then the body, each escaped when
    // the server renders markup. Nothing is cut: whoever quotes long content shortens it.
    static QString bodyText(const NotificationContent &content, bool serverRendersMarkup);
    // The bus name that answers for the server now; empty while unknown.
    QString serverOwner() const { return m_serverOwner; }
    bool serverRendersMarkup() const { return m_bodyMarkup; }

private Q_SLOTS:
    void actionInvoked(const QDBusMessage &message);
    void notificationClosed(const QDBusMessage &message);

private:
    struct Delivered {
        QString identifier;
        NotificationContent content;
        QString owner; // the bus name that issued the id
    };

    void post(const NotificationRequest &request, const AddCompletion &completion);
    void setServerOwner(const QString &owner);
    void askCapabilities();
    void closeOnServer(uint id);
    // The delivered notification an answer names, when the answer is genuine.
    const Delivered *acceptedNotification(const QDBusMessage &message, uint id) const;

    QDBusConnection m_connection;
    MonotonicClock *m_clock;
    ApplicationIdentity m_identity;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_serverOwner;
    quint64 m_ownerGeneration = 0;
    bool m_bodyMarkup = true; // escape until the server says it shows plain text
    QHash<uint, Delivered> m_delivered;
    QHash<QString, std::shared_ptr<DelayedCall>> m_delayed;
    QSet<QString> m_inFlight;
    QSet<QString> m_closeWhenDelivered;
};
