/*
 * Keeps the delivery state, the request flag and an error text, fed by two functions that may
 * answer late. An access request runs the request function, then a refresh, and ends only when
 * that refresh has answered. The completions hold a guarded pointer and do nothing once the object
 * is gone.
 */
#include "shell/CaptureNotificationStatus.h"

#include "platform/notifications/NotificationCenter.h"

#include <QPointer>

CaptureNotificationStatus::CaptureNotificationStatus(Check check, Request request, QObject *parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_request(std::move(request)) {}

CaptureNotificationStatus::Check CaptureNotificationStatus::defaultCheck(NotificationCenter &center) {
    QPointer<NotificationCenter> guarded(&center);
    return [guarded](std::function<void(CaptureNotificationDelivery)> answer) {
        // An answer is given even without a center, because a request waiting for its refresh
        // would otherwise never end.
        if (!guarded) {
            answer(CaptureNotificationDelivery::permissionRequired);
            return;
        }
        guarded->queryServerSupport([answer = std::move(answer)](NotificationServerSupport support) {
            answer(captureNotificationDelivery(support));
        });
    };
}

CaptureNotificationStatus::Request CaptureNotificationStatus::defaultRequest() {
    return [](std::function<void(std::optional<QString>)> done) { done(std::nullopt); };
}

void CaptureNotificationStatus::refresh(std::function<void()> done) {
    // Numbers the refreshes to recognise late answers: if 2 answers before 1, m_newestAnswered is
    // 2 and answer 1 changes nothing, though its done still runs.
    const quint64 number = ++m_refreshesStarted;
    QPointer<CaptureNotificationStatus> self(this);
    m_check([self, number, done = std::move(done)](CaptureNotificationDelivery delivery) {
        if (!self)
            return;
        if (number > self->m_newestAnswered) {
            self->m_newestAnswered = number;
            self->m_delivery = delivery;
            // Any other delivery keeps the message, so a failure text set by requestAccess
            // outlasts the refresh that follows it.
            if (delivery == CaptureNotificationDelivery::ready)
                self->m_errorMessage.reset();
            Q_EMIT self->changed();
        }
        if (done)
            done();
    });
}

void CaptureNotificationStatus::requestAccess(std::function<void()> done) {
    if (m_requesting)
        return;
    // Set before the request is made, because the default request answers at once, inside the
    // call.
    m_requesting = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    QPointer<CaptureNotificationStatus> self(this);
    m_request([self, done = std::move(done)](std::optional<QString> error) {
        if (!self)
            return;
        // The error itself is not shown: the user gets one plain sentence.
        if (error)
            self->m_errorMessage = requestFailedMessage;
        Q_EMIT self->changed();
        self->refresh([self, done] {
            if (!self)
                return;
            self->m_requesting = false;
            Q_EMIT self->changed();
            if (done)
                done();
        });
    });
}
