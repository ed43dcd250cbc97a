#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

// Another application of the session: the clipboard_owner helper. start() returns once its
// window is in front; copy() once it owns the clipboard.
class ClipboardOwner {
public:
    ~ClipboardOwner();
    static std::unique_ptr<ClipboardOwner> start(const QString &instance, const QString &windowClass,
                                                 const QList<std::pair<QString, QByteArray>> &formats,
                                                 const QStringList &extraArguments = {});
    // The helper in one of its windowless roles; returns once it has said `ready` (once it owns
    // the clipboard, unless told).
    static std::unique_ptr<ClipboardOwner> startWithoutWindow(const QStringList &arguments,
                                                              const QByteArray &ready = "owned");
    bool copy();
    // Asks the clipboard manager to save just this target of its clipboard; true once saved.
    bool save(const QByteArray &target);
    // Closes its input, which ends it, and waits until it has.
    bool end();
    // Waits for a line of output starting with the prefix; answers it (empty on time-out).
    QByteArray waitForLine(const QByteArray &prefix, int timeoutMs = 30000);

private:
    QProcess m_process;
    QByteArray m_output;
    QList<QByteArray> m_files;
};

// Another application pasting: converts one target of the clipboard on a connection of its own,
// taking a large answer piece by piece. Nothing when nobody owns the clipboard, the owner refuses,
// or the answer or a piece of it does not come within 30 s.
std::optional<QByteArray> pasteFromClipboard(const QByteArray &target);

// A notification server on a connection of its own: records what it is told and emits the
// signals a test asks for.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // markup and actions: whether the server says it renders body markup and shows action buttons.
    explicit FakeNotificationServer(const QString &connectionName, bool markup = true, bool actions = true);
    ~FakeNotificationServer() override;

    bool registerService();
    void unregisterService();
    QString uniqueName() const { return m_connection.baseService(); }
    QDBusConnection connection() const { return m_connection; }

    QList<Notification> notifications() const { return m_notifications; }
    QList<uint> closed() const { return m_closed; }

    void invokeAction(uint id, const QString &key);
    void closeNotification(uint id, uint reason);

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

private:
    QDBusConnection m_connection;
    QString m_connectionName;
    bool m_markup;
    bool m_actions;
    uint m_nextId = 1;
    QList<Notification> m_notifications;
    QList<uint> m_closed;
};

// Sends a signal on another connection, as an impostor would, and makes sure it has been handled
// (or ignored) by this process before returning.
void emitFrom(QDBusConnection &connection, const QString &signal, const QVariantList &arguments);
// Waits until everything the bus has already sent to the session connection has been handled.
void flushSessionBus(QDBusConnection &sender);

// Whether the clipboard's owner refuses the target (an answer naming no property), rather than
// answering it or not answering within 30 s.
bool pasteIsRefused(const QByteArray &target);
