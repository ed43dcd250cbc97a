/*
 * Keeps log messages in a list that the static handler appends to and messages() copies out, both
 * under one mutex, so a test can read while other threads log.
 */
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>

// Collects the messages that Qt logging writes while it exists, from any thread.
class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    // The installed handler belongs to one object; a copy would restore it twice.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Message> messages() const;
    QList<Message> messages(const QString &category) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
};
