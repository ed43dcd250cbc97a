#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QList>

// Records posted and removed notifications; a test answers them and decides whether an add fails.
class FakeNotificationCenter : public NotificationCenter {
    Q_OBJECT

public:
    struct Added {
        NotificationRequest request;
        AddCompletion completion;
    };

    void add(const NotificationRequest &request, AddCompletion completion) override {
        m_added.append({request, completion});
        if (m_failure && completion)
            completion(m_failure);
        else if (completion)
            completion(std::nullopt);
    }
    void removeNotifications(const QStringList &identifiers) override { m_removed.append(identifiers); }
    // Answers at once with the support a test set (none until it sets one).
    void queryServerSupport(ServerSupportCompletion completion) override {
        ++supportQueries;
        if (completion)
            completion(serverSupport);
    }

    QList<Added> added() const { return m_added; }
    QStringList removed() const { return m_removed; }
    // Every later add fails with this description.
    void failAddsWith(const std::optional<QString> &failure) { m_failure = failure; }
    // The user answers the notification with this action.
    void respond(const NotificationRequest &request, const QString &actionIdentifier) {
        deliverResponse(NotificationResponse{actionIdentifier, request.identifier, request.content});
    }

    NotificationServerSupport serverSupport = NotificationServerSupport::none;
    int supportQueries = 0;

private:
    QList<Added> m_added;
    QStringList m_removed;
    std::optional<QString> m_failure;
};
