/*
 * Lets a test drive a helper process that plays another application, pose as the desktop
 * notification server, and paste from the X11 clipboard as a foreign client would. The helper is
 * steered by lines on its standard input, and its replies are awaited as lines of output. Signals
 * from the fake server leave on its own bus connection and are flushed through to this process
 * before the emitting call returns. The paste functions each open a separate X connection, so the
 * answer takes the real route between clients instead of a shortcut inside Qt.
 */
#include "SessionSupport.h"
#include "support/ProcessOutput.h"

#include "platform/xcb/XcbDisplay.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

// The files go last: their paths are on the helper's command line, so they stay in place until the
// process has ended or been killed.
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

// Every early return destroys the half-built owner, and its destructor then ends the helper and
// removes the files written so far. Each format becomes one argument pair: type text/plain stored
// in /tmp/a is passed as --format text/plain=/tmp/a.
std::unique_ptr<ClipboardOwner> ClipboardOwner::start(const QString &instance, const QString &windowClass,
                                                      const QList<std::pair<QString, QByteArray>> &formats,
                                                      const QStringList &extraArguments) {
    auto owner = std::unique_ptr<ClipboardOwner>(new ClipboardOwner);
    QStringList arguments{QStringLiteral("--instance"), instance, QStringLiteral("--class"), windowClass};
    for (const auto &[type, bytes] : formats) {
        QTemporaryFile file;
        // Without this the file would vanish at the end of each loop pass, before the helper is
        // even started. m_files takes over the duty of removing it.
        file.setAutoRemove(false);
        if (!file.open())
            return nullptr;
        file.write(bytes);
        file.close();
        owner->m_files.append(file.fileName().toLocal8Bit());
        arguments << QStringLiteral("--format") << type + QLatin1Char('=') + file.fileName();
    }
    arguments << extraArguments;
    // Only standard output carries the replies that waitForLine looks for; the helper's errors go
    // straight to the test's own error stream.
    owner->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner->m_process.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    if (!owner->m_process.waitForStarted(10000) || owner->waitForLine("active").isEmpty())
        return nullptr;
    return owner;
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::startWithoutWindow(const QStringList &arguments,
                                                                   const QByteArray &ready) {
    auto owner = std::unique_ptr<ClipboardOwner>(new ClipboardOwner);
    owner->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner->m_process.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    if (!owner->m_process.waitForStarted(10000) || owner->waitForLine(ready).isEmpty())
        return nullptr;
    return owner;
}

QByteArray ClipboardOwner::waitForLine(const QByteArray &prefix, int timeoutMs) {
    return waitForOutputLine(m_process, m_output, prefix, timeoutMs);
}

// No command can be written after this, so copy() and save() must come before it. False means the
// helper was still running after 30 s; the destructor then waits once more and kills it.
bool ClipboardOwner::end() {
    m_process.closeWriteChannel();
    return m_process.waitForFinished(30000);
}

bool ClipboardOwner::copy() {
    m_process.write("copy\n");
    return !waitForLine("owned").isEmpty();
}

bool ClipboardOwner::save(const QByteArray &target) {
    m_process.write("save " + target + '\n');
    for (;;) {
        // An empty prefix matches any line, so unrelated output is read and skipped until a
        // verdict comes. The time-out starts afresh for each line, so the whole wait can exceed 30
        // s.
        const QByteArray line = waitForLine("");
        if (line.isEmpty() || line == "refused")
            return false;
        if (line == "saved")
            return true;
    }
}

// The connection name must be unique in the process, since Qt hands back the existing connection
// for a name already in use. The object is exported here but the service name is not claimed, so a
// client finds a working object as soon as registerService() succeeds.
FakeNotificationServer::FakeNotificationServer(const QString &connectionName, bool markup, bool actions)
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_connectionName(connectionName)
    , m_markup(markup)
    , m_actions(actions) {
    m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots);
}

// connection() gives out copies that share the link, so the bus connection closes only when the
// last copy is gone.
FakeNotificationServer::~FakeNotificationServer() {
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationServer::registerService() {
    return m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// The object and the connection stay, so a test can let the server disappear and come back under
// the same unique name.
void FakeNotificationServer::unregisterService() {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// The id to replace is ignored: each call adds a record and gets a new number, 1, then 2, and so
// on. An update therefore shows up as a second entry.
uint FakeNotificationServer::Notify(const QString &appName, uint, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints,
                                    int) {
    const uint id = m_nextId++;
    m_notifications.append({id, appName, summary, body, actions, hints});
    return id;
}

// Only records the request. No NotificationClosed signal follows unless the test calls
// closeNotification().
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

// The id isn't checked against the recorded notifications, so a test can also signal one that was
// never shown. It must be a uint in the list, because the variant types decide the signature of
// the signal.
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
    // Both calls above block without running the slots of queued signals; these run here. The
    // second pass picks up work the first one queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

std::optional<QByteArray> pasteFromClipboard(const QByteArray &target) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const QByteArray &name) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    };
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Needed for the pieces of a large answer, which are announced by property changes. The
    // selection answer itself arrives without any mask.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t property = atom("PASTED");
    const xcb_atom_t incr = atom("INCR");
    const xcb_atom_t targetAtom = atom(target);
    xcb_convert_selection(c, window, clipboard, targetAtom, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    // Waits for an event the test accepts: the answer, or the next piece of a large one. Each may
    // be slow on a busy machine; only one that never comes ends the paste.
    const auto next = [&](auto accept) -> XcbPtr<xcb_generic_event_t> {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
            if (!event) {
                // Runs the Qt event loop while waiting, so a clipboard owned by this very process
                // can still answer.
                QTest::qWait(5);
                continue;
            }
            if (accept(event.get()))
                return event;
        }
        return nullptr;
    };
    // Reads the property and deletes it in one request; the deletion tells the owner to write the
    // next piece. The length counts 4-byte units, so up to 256 MiB is read at once.
    const auto take = [&](xcb_atom_t *type) {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64 * 1024 * 1024),
            nullptr));
        if (type)
            *type = reply ? reply->type : XCB_NONE;
        xcb_flush(c);
        return reply ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                  xcb_get_property_value_length(reply.get()))
                     : QByteArray();
    };
    std::optional<QByteArray> result;
    // The answer to this request: the number of a window whose application has gone may be given
    // to this one, and with it late answers to that application's requests.
    XcbPtr<xcb_generic_event_t> answer = next([&](xcb_generic_event_t *e) {
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(e);
        // The mask strips the bit that marks events sent by another client: 159 becomes 31, the
        // selection notify code.
        return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == targetAtom &&
               (notify->property == property || notify->property == XCB_NONE);
    });
    if (answer && reinterpret_cast<xcb_selection_notify_event_t *>(answer.get())->property != XCB_NONE) {
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes = take(&type); // deleting the INCR property asks for the first piece
        if (type == incr) {
            // The INCR property holds a size estimate, not data.
            bytes.clear();
            for (;;) {
                XcbPtr<xcb_generic_event_t> piece = next([&](xcb_generic_event_t *e) {
                    const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                    // Our own deletions also raise property events, hence the check of the state.
                    // The event for the INCR property itself came before the answer and was
                    // dropped while waiting for that.
                    return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == property &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                });
                if (!piece)
                    break;
                const QByteArray part = take(nullptr);
                // An empty piece ends the transfer: pieces of 4, 4 and 0 bytes give 8. The result
                // is set only here, so a transfer that stalls halfway yields nothing, not a
                // truncated value.
                if (part.isEmpty()) {
                    result = bytes;
                    break;
                }
                bytes += part;
            }
        } else {
            // An empty answer still sets the result, which keeps it apart from a refusal.
            result = bytes;
        }
    }
    xcb_disconnect(c);
    return result;
}

// With no clipboard owner the X server itself answers with no property, so that counts as refused
// too. The data of a granted request is never read.
bool pasteIsRefused(const QByteArray &target) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = XcbDisplay::internAtom(c, "CLIPBOARD");
    const xcb_atom_t property = XcbDisplay::internAtom(c, "REFUSED_OR_NOT");
    const xcb_atom_t targetAtom = XcbDisplay::internAtom(c, target.constData());
    xcb_convert_selection(c, window, clipboard, targetAtom, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    // Stays unset until the answer comes, so a time-out ends up as false, the same as a granted
    // request.
    std::optional<bool> refused;
    QElapsedTimer waited;
    waited.start();
    while (!refused && waited.elapsed() < 30000) {
        XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            QTest::qWait(5);
            continue;
        }
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == targetAtom)
            refused = notify->property == XCB_NONE;
    }
    xcb_disconnect(c);
    return refused.value_or(false);
}
