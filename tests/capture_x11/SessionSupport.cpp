#include "SessionSupport.h"
#include "support/ProcessOutput.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

ClipboardOwner::~ClipboardOwner() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the helper ends when its input ends
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    for (const QByteArray &file : m_files)
        QFile::remove(QString::fromLocal8Bit(file));
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::start(const QString &instance, const QString &windowClass,
                                                      const QList<std::pair<QString, QByteArray>> &formats,
                                                      const QStringList &extraArguments) {
    auto owner = std::unique_ptr<ClipboardOwner>(new ClipboardOwner);
    QStringList arguments{QStringLiteral("--instance"), instance, QStringLiteral("--class"), windowClass};
    for (const auto &[type, bytes] : formats) {
        QTemporaryFile file;
        file.setAutoRemove(false);
        if (!file.open())
            return nullptr;
        file.write(bytes);
        file.close();
        owner->m_files.append(file.fileName().toLocal8Bit());
        arguments << QStringLiteral("--format") << type + QLatin1Char('=') + file.fileName();
    }
    arguments << extraArguments;
    owner->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner->m_process.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    if (!owner->m_process.waitForStarted(10000) || owner->waitForLine("active").isEmpty())
        return nullptr;
    return owner;
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::startWithoutWindow(const QStringList &arguments) {
    auto owner = std::unique_ptr<ClipboardOwner>(new ClipboardOwner);
    owner->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner->m_process.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    if (!owner->m_process.waitForStarted(10000) || owner->waitForLine("owned").isEmpty())
        return nullptr;
    return owner;
}

QByteArray ClipboardOwner::waitForLine(const QByteArray &prefix, int timeoutMs) {
    return waitForOutputLine(m_process, m_output, prefix, timeoutMs);
}

bool ClipboardOwner::end() {
    m_process.closeWriteChannel();
    return m_process.waitForFinished(30000);
}

bool ClipboardOwner::copy() {
    m_process.write("copy\n");
    return !waitForLine("owned").isEmpty();
}

FakeNotificationServer::FakeNotificationServer(const QString &connectionName, bool markup, bool actions)
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_connectionName(connectionName)
    , m_markup(markup)
    , m_actions(actions) {
    m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots);
}

FakeNotificationServer::~FakeNotificationServer() {
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationServer::registerService() {
    return m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void FakeNotificationServer::unregisterService() {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString &appName, uint, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints,
                                    int) {
    const uint id = m_nextId++;
    m_notifications.append({id, appName, summary, body, actions, hints});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    m_closed.append(id);
}

QStringList FakeNotificationServer::GetCapabilities() {
    QStringList capabilities{QStringLiteral("body")};
    if (m_actions)
        capabilities << QStringLiteral("actions");
    if (m_markup)
        capabilities << QStringLiteral("body-markup");
    return capabilities;
}

void FakeNotificationServer::invokeAction(uint id, const QString &key) {
    emitFrom(m_connection, QStringLiteral("ActionInvoked"), {id, key});
}

void FakeNotificationServer::closeNotification(uint id, uint reason) {
    emitFrom(m_connection, QStringLiteral("NotificationClosed"), {id, reason});
}

void emitFrom(QDBusConnection &connection, const QString &signal, const QVariantList &arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), signal);
    message.setArguments(arguments);
    connection.send(message);
    flushSessionBus(connection);
}

void flushSessionBus(QDBusConnection &sender) {
    // The bus handles one connection's messages in order: once it has answered the sender, it has
    // passed the signal on; once it has answered the session connection too, that signal has been
    // read and queued here.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    sender.call(ping);
    QDBusConnection::sessionBus().call(ping);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
