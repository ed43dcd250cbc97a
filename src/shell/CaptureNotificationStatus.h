#pragma once

#include "shell/CaptureNotificationDelivery.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class NotificationCenter;

// Whether the ask-before-saving notifications can reach the user: reads the delivery state when
// its owner refreshes it, asks for access when told to, and keeps the text to show after a failed
// request. Lives on the main thread; nothing refreshes it on its own.
class CaptureNotificationStatus : public QObject {
    Q_OBJECT

public:
    static inline const QString requestFailedMessage =
        QStringLiteral("Couldn't request notification access. Please try again.");

    // Reads the state and hands it to the completion, later or at once.
    using Check = std::function<void(std::function<void(CaptureNotificationDelivery)>)>;
    // Asks for access; the completion gets the error, or nothing when the request went through
    // (whatever the user answered: the next check finds that out).
    using Request = std::function<void(std::function<void(std::optional<QString> error)>)>;

    CaptureNotificationStatus(Check check, Request request, QObject *parent = nullptr);

    // The state the desktop's notification service gives.
    static Check defaultCheck(NotificationCenter &center);
    // A desktop has nothing to ask the user: the request goes through at once.
    static Request defaultRequest();

    CaptureNotificationDelivery delivery() const { return m_delivery; }
    bool isRequesting() const { return m_requesting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Reads the state again; delivery keeps its value until the answer comes. An answer to an
    // older refresh that comes after a newer one's is dropped. done runs once the answer is in.
    void refresh(std::function<void()> done = {});
    // Asks for access, then refreshes. Ignored (done not run) while a request runs.
    void requestAccess(std::function<void()> done = {});

Q_SIGNALS:
    // After every change of delivery, isRequesting or errorMessage.
    void changed();

private:
    Check m_check;
    Request m_request;
    CaptureNotificationDelivery m_delivery = CaptureNotificationDelivery::checking;
    bool m_requesting = false;
    std::optional<QString> m_errorMessage;
    quint64 m_refreshesStarted = 0;
    quint64 m_newestAnswered = 0;
};
