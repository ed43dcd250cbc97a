/*
 * Routes Qt's log output into the living LogCapture. The handler is a plain function without an
 * object, so it finds the capture through g_active, which means one capture at a time. Messages
 * are not passed on to the previous handler.
 */
#include "support/LogCapture.h"

namespace {
LogCapture *g_active = nullptr;
} // namespace

LogCapture::LogCapture() {
    // Set before the handler is installed, so the first message already finds its capture.
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    // The old handler goes back first, then the pointer is cleared.
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

QList<LogCapture::Message> LogCapture::messages() const {
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<LogCapture::Message> LogCapture::messages(const QString &category) const {
    const std::lock_guard lock(m_mutex);
    QList<Message> matching;
    for (const Message &message : m_messages) {
        if (message.category == category)
            matching.append(message);
    }
    return matching;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (!g_active)
        return;
    const std::lock_guard lock(g_active->m_mutex);
    g_active->m_messages.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}
