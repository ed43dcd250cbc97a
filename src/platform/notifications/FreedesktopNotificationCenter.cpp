/*
 * Shows notifications through the desktop's notification server on D-Bus and turns the server's
 * signals back into responses. A request moves from m_delayed, while its delay runs, to
 * m_inFlight, while the Notify call is pending, and then to m_delivered, keyed by the id the
 * server assigned. removeNotifications looks in all three. Signals count only when they come from
 * the current owner of the service name and concern an id in m_delivered, and a change of owner
 * empties that table. D-Bus calls are asynchronous, so each reply handler must allow for what
 * changed while it waited.
 */
#include "platform/notifications/FreedesktopNotificationCenter.h"

#include "platform/system/MonotonicClock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// Reasons of NotificationClosed.
constexpr uint closedDismissedByUser = 2;

} // namespace

// Without a bus connection the constructor stops early: no signals are received and no owner is
// looked up. Otherwise it listens for owner changes first and asks for the present owner
// afterwards, so that no change falls between the two.
FreedesktopNotificationCenter::FreedesktopNotificationCenter(const QDBusConnection &connection,
                                                             MonotonicClock *clock,
                                                             const ApplicationIdentity &identity,
                                                             QObject *parent)
    : NotificationCenter(parent)
    , m_connection(connection)
    , m_clock(clock ? clock : &MonotonicClock::system())
    , m_identity(identity) {
    if (!m_connection.isConnected())
        return;
    // Any sender: the sender is checked against the server's current owner on every signal.
    m_connection.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(QDBusMessage)));
    m_connection.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                         SLOT(notificationClosed(QDBusMessage)));

    m_watcher =
        new QDBusServiceWatcher(serviceName, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // Counts each change of owner, so that the answer to the query below can be
                // recognised as outdated.
                ++m_ownerGeneration;
                setServerOwner(newOwner);
            });

    // Captured before the query is sent. If it is 0 here and an owner change raises the counter to
    // 1 before the answer arrives, the answer is dropped and the newer owner stays.
    const quint64 generation = m_ownerGeneration;
    QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    query << serviceName;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(query), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // A change of owner seen meanwhile is newer than this answer.
        if (generation != m_ownerGeneration || reply.type() != QDBusMessage::ReplyMessage)
            return;
        if (!reply.arguments().isEmpty())
            setServerOwner(reply.arguments().constFirst().toString());
    });
}

// The delayed calls capture this object, so those still waiting are cancelled before it goes away.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
    for (const auto &call : std::as_const(m_delayed))
        call->cancel();
}

// An empty owner means that no server is running: the state is reset and there is nobody to ask. A
// repeated owner changes nothing, which keeps the delivered table when the query only confirms
// what is known.
void FreedesktopNotificationCenter::setServerOwner(const QString &owner) {
    if (owner == m_serverOwner)
        return;
    // A new server knows nothing of the old one's notifications.
    m_serverOwner = owner;
    m_delivered.clear();
    // Until the server has answered, text is escaped as if it rendered markup, because a server
    // that does could otherwise read plain text as tags.
    m_bodyMarkup = true;
    if (!owner.isEmpty())
        askCapabilities();
}

void FreedesktopNotificationCenter::askCapabilities() {
    // Remembered so that a late answer from a previous server does not set the markup mode for the
    // present one. An error leaves the assumption that markup is rendered.
    const QString owner = m_serverOwner;
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, owner] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (owner != m_serverOwner || reply.type() != QDBusMessage::ReplyMessage ||
            reply.arguments().isEmpty())
            return;
        m_bodyMarkup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    });
}

NotificationServerSupport
FreedesktopNotificationCenter::supportFromCapabilities(const QStringList &capabilities) {
    return capabilities.contains(QStringLiteral("actions")) ? NotificationServerSupport::withActions
                                                            : NotificationServerSupport::withoutActions;
}

// Asks the server anew on each call and keeps nothing. Without a connection the base class gives
// the answer; an empty completion means no call is made.
void FreedesktopNotificationCenter::queryServerSupport(ServerSupportCompletion completion) {
    if (!completion)
        return;
    if (!m_connection.isConnected()) {
        NotificationCenter::queryServerSupport(std::move(completion));
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    // This object is the parent of the watcher and the context of the handler, so the completion
    // is not called after the object is destroyed.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, completion] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // Any error (no owner, nothing to start, a server that does not answer) leaves the
        // notifications unseen.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            completion(NotificationServerSupport::none);
            return;
        }
        completion(supportFromCapabilities(reply.arguments().constFirst().toStringList()));
    });
}

// Subtitle and body share the one body field, on separate lines; when either is empty no line
// break is added. For a server that renders markup each part is escaped, so "A < B" is shown as
// written instead of opening a tag.
QString FreedesktopNotificationCenter::bodyText(const NotificationContent &content,
                                                bool serverRendersMarkup) {
    auto shown = [serverRendersMarkup](const QString &text) {
        return serverRendersMarkup ? text.toHtmlEscaped() : text;
    };
    if (content.subtitle.isEmpty())
        return shown(content.body);
    if (content.body.isEmpty())
        return shown(content.subtitle);
    return shown(content.subtitle) + QLatin1Char('\n') + shown(content.body);
}

// A zero or negative delay posts at once. Otherwise the request waits in m_delayed under its
// identifier, where removeNotifications can still stop it before anything reaches the server.
void FreedesktopNotificationCenter::add(const NotificationRequest &request, AddCompletion completion) {
    if (request.delay.count() <= 0) {
        post(request, completion);
        return;
    }
    const QString identifier = request.identifier;
    m_delayed.insert(identifier, m_clock->callAfter(request.delay, [this, request, completion] {
        // Taken out before posting, since post enters the identifier in m_inFlight and a later
        // removal must be handled there.
        m_delayed.remove(request.identifier);
        post(request, completion);
    }));
}

void FreedesktopNotificationCenter::post(const NotificationRequest &request,
                                         const AddCompletion &completion) {
    // A flat list alternating key and label: two actions give four entries. A request whose
    // category is not registered gets no buttons.
    QStringList actions;
    if (const std::optional<NotificationCategory> category =
            this->category(request.content.categoryIdentifier)) {
        for (const NotificationAction &action : category->actions)
            actions << action.identifier << action.title;
    }
    QVariantMap hints;
    if (!m_identity.identifier.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_identity.identifier);

    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    // The argument types are part of the call: the id must go out unsigned and the time-out
    // signed, or the signature would not match. Id 0 asks for a new notification instead of
    // replacing one, and -1 leaves the display time to the server.
    call << m_identity.name << uint(0) << QString() << request.content.title
         << bodyText(request.content, m_bodyMarkup) << actions << hints << int(-1);

    // The server's id is unknown until the reply, so a removal in the meantime can only leave a
    // note in m_closeWhenDelivered.
    m_inFlight.insert(request.identifier);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request, completion] {
        watcher->deleteLater();
        m_inFlight.remove(request.identifier);
        // Removing the note also tells whether it was there. It is taken out before the error
        // check, so a failed post leaves nothing behind that would close a later request with the
        // same identifier.
        const bool closeNow = m_closeWhenDelivered.remove(request.identifier);
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (completion)
                completion(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            return;
        }
        const uint id = reply.arguments().constFirst().toUInt();
        // The unique bus name of the server that answered. Signals carry the same name as their
        // sender, which acceptedNotification compares.
        const QString owner = reply.service();
        if (m_serverOwner.isEmpty())
            m_serverOwner = owner; // the first answer came before the owner query's
        // A notification removed while in flight is closed at once and never recorded, so signals
        // about it are ignored. The completion still reports success, because the server did
        // accept it.
        if (closeNow)
            closeOnServer(id);
        else
            m_delivered.insert(id, Delivered{request.identifier, request.content, owner});
        if (completion)
            completion(std::nullopt);
    });
}

// Nobody waits for the answer: the watcher exists only to delete itself when the call ends,
// whether or not the server knew the id.
void FreedesktopNotificationCenter::closeOnServer(uint id) {
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

// The three stages are checked independently, because one identifier can be in several of them: a
// request may be waiting while an earlier one with the same identifier is on screen. Unknown
// identifiers are skipped.
void FreedesktopNotificationCenter::removeNotifications(const QStringList &identifiers) {
    for (const QString &identifier : identifiers) {
        if (const auto delayed = m_delayed.take(identifier))
            delayed->cancel();
        if (m_inFlight.contains(identifier))
            m_closeWhenDelivered.insert(identifier);
        // The table is keyed by server id, so the whole of it is searched; posting the same
        // identifier twice yields two ids, and both are closed.
        for (auto it = m_delivered.begin(); it != m_delivered.end();) {
            if (it->identifier == identifier) {
                closeOnServer(it.key());
                // Erased without waiting for the server, so the NotificationClosed signal that
                // follows finds no entry and produces no response.
                it = m_delivered.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Filters signals, since the subscriptions accept any sender on the bus. The sender must be the
// current owner and also the server that issued the id, as ids have meaning only within one
// server. The result points into m_delivered and is valid only until that table changes.
const FreedesktopNotificationCenter::Delivered *
FreedesktopNotificationCenter::acceptedNotification(const QDBusMessage &message, uint id) const {
    if (m_serverOwner.isEmpty() || message.service() != m_serverOwner)
        return nullptr;
    const auto it = m_delivered.constFind(id);
    if (it == m_delivered.constEnd() || it->owner != message.service())
        return nullptr;
    return &*it;
}

void FreedesktopNotificationCenter::actionInvoked(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const uint id = arguments[0].toUInt();
    const QString key = arguments[1].toString();
    const Delivered *delivered = acceptedNotification(message, id);
    if (!delivered)
        return;
    NotificationResponse response{QString(), delivered->identifier, delivered->content};
    // This key stands for activating the notification itself, so it is accepted without looking at
    // the category.
    if (key == QLatin1String("default")) {
        response.actionIdentifier = NotificationResponse::defaultActionIdentifier;
    } else {
        const std::optional<NotificationCategory> category =
            this->category(delivered->content.categoryIdentifier);
        if (!category)
            return;
        // Only a key that the category lists is passed on. The category is looked up now, not at
        // posting time, so a category no longer registered yields no response.
        for (const NotificationAction &action : category->actions) {
            if (action.identifier == key)
                response.actionIdentifier = key;
        }
        if (response.actionIdentifier.isEmpty())
            return; // not an action we offered
    }
    // The entry stays in m_delivered after an action; it is the close signal, a removal or a
    // change of server that takes it out.
    deliverResponse(response);
}

void FreedesktopNotificationCenter::notificationClosed(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const uint id = arguments[0].toUInt();
    const uint reason = arguments[1].toUInt();
    const Delivered *accepted = acceptedNotification(message, id);
    if (!accepted)
        return;
    // Copied because the next line removes the entry that the pointer refers to, while the
    // response below still needs its contents.
    const Delivered delivered = *accepted;
    // Forgotten whatever the reason, so that expired notifications do not pile up and a second
    // close signal for this id is ignored.
    m_delivered.remove(id);
    if (reason != closedDismissedByUser)
        return; // expired or closed on request: the notification has simply ended
    const std::optional<NotificationCategory> category = this->category(delivered.content.categoryIdentifier);
    // A dismissal by the user is reported only for categories that ask for it; without a category
    // it passes silently.
    if (category && category->customDismissAction)
        deliverResponse(NotificationResponse{NotificationResponse::dismissActionIdentifier,
                                             delivered.identifier, delivered.content});
}
