#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct NotificationAction {
    QString identifier;
    QString title;
};

// A kind of notification: the actions each of its notifications offers, and whether the delegate
// hears of the user's dismissals.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
    bool customDismissAction = false;
};

struct NotificationContent {
    QString title;
    QString subtitle;
    QString body;
    QString categoryIdentifier;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    std::chrono::milliseconds delay{0}; // shown at once when zero
};

// The user's answer to a delivered notification.
struct NotificationResponse {
    static inline const QString defaultActionIdentifier = QStringLiteral("Kestrova.defaultAction");
    static inline const QString dismissActionIdentifier = QStringLiteral("Kestrova.dismissAction");

    QString actionIdentifier;
    QString requestIdentifier;
    NotificationContent content;
};

// What the desktop's notification service can do for the application's notifications.
enum class NotificationServerSupport {
    none,           // no service: nothing posted is shown
    withoutActions, // notifications show, but without buttons to answer them
    withActions,    // notifications show with their actions as buttons
};

class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate();
    // The completion handler must be called exactly once.
    virtual void didReceiveResponse(const NotificationResponse &response,
                                    std::function<void()> completionHandler) = 0;
};

// Local notifications of the application: posted, removed, and answered through a delegate.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    // Reports a failed add with a description of the error, a successful one with nothing.
    using AddCompletion = std::function<void(const std::optional<QString> &error)>;

    explicit NotificationCenter(QObject *parent = nullptr);
    ~NotificationCenter() override;

    void setDelegate(NotificationCenterDelegate *delegate) { m_delegate = delegate; }
    NotificationCenterDelegate *delegate() const { return m_delegate; }
    // Replaces the registered categories.
    void setNotificationCategories(const QList<NotificationCategory> &categories) {
        m_categories = categories;
    }
    QList<NotificationCategory> notificationCategories() const { return m_categories; }
    std::optional<NotificationCategory> category(const QString &identifier) const;

    // Posts a notification; the completion runs later, on the main thread.
    virtual void add(const NotificationRequest &request, AddCompletion completion) = 0;
    // Removes the pending and the delivered notifications with these identifiers.
    virtual void removeNotifications(const QStringList &identifiers) = 0;

    using ServerSupportCompletion = std::function<void(NotificationServerSupport support)>;
    // Asks the service what it offers now; the completion runs later, on the main thread. A centre
    // that reaches no service answers none, which is what this default does.
    virtual void queryServerSupport(ServerSupportCompletion completion);

protected:
    // Hands a response to the delegate, if any.
    void deliverResponse(const NotificationResponse &response);

private:
    NotificationCenterDelegate *m_delegate = nullptr;
    QList<NotificationCategory> m_categories;
};
