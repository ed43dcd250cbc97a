/*
 * Learns the desktop's colour scheme and animation setting over D-Bus and keeps the latest values.
 * start() subscribes to changes and then sends two asynchronous reads. Replies and change signals
 * both end in apply(), which emits only when a kept value really changes. answered() follows once
 * both reads have ended, whether they succeeded or not, or straight from the event loop when there
 * is no bus.
 */
#include "platform/appearance/PortalDesktopAppearance.h"

#include "platform/system/ApplicationIdentity.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMetaObject>

namespace {

// Named on first use, after the application installed its identity.
const QLoggingCategory &lcDesktopAppearance() {
    // The category keeps only the pointer to its name, so the bytes must be static too and be set
    // up first.
    static const QByteArray name = ApplicationIdentity::current().loggingCategoryName("DesktopAppearance");
    static const QLoggingCategory category(name.constData(), QtInfoMsg);
    return category;
}

// "Read" wraps the value in a second variant, signals carry one; take whatever is inside.
QVariant unwrapped(QVariant value) {
    // A value without a wrapper passes through unchanged.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalDesktopAppearance::PortalDesktopAppearance(const QDBusConnection &connection, QObject *parent)
    : DesktopAppearance(parent)
    , m_connection(connection) {}

DesktopAppearance::ColorSchemePreference
PortalDesktopAppearance::colorSchemeFromValue(const QVariant &value) {
    bool ok = false;
    const uint number = unwrapped(value).toUInt(&ok);
    if (!ok)
        return ColorSchemePreference::noPreference;
    // Any other number, 0 included, counts as no preference, so an unknown value cannot pass for
    // dark or light.
    switch (number) {
    case 1:
        return ColorSchemePreference::preferDark;
    case 2:
        return ColorSchemePreference::preferLight;
    default:
        return ColorSchemePreference::noPreference;
    }
}

void PortalDesktopAppearance::start() {
    if (m_started)
        return;
    // Set before the check for a bus, so a second call does not queue answered() again.
    m_started = true;
    if (!m_connection.isConnected()) {
        qCDebug(lcDesktopAppearance) << "No session bus; the desktop's appearance is not known";
        // Queued, so that answered() comes after start() has returned, as it does when replies
        // have to arrive.
        QMetaObject::invokeMethod(this, &PortalDesktopAppearance::answered, Qt::QueuedConnection);
        return;
    }
    // Subscribed before the reads are sent, so a change made while they are under way is not
    // missed. The slot takes the whole message and checks the arguments itself.
    m_connection.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QDBusMessage)));
    // Each of the two reads must end in exactly one readFinished(), or answered() comes too early
    // or not at all.
    m_pendingReads = 2;
    read(appearanceNamespace, colorSchemeKey, false);
    read(gnomeInterfaceNamespace, enableAnimationsKey, false);
}

// Sends one read and returns at once; the reply is handled in the lambda. legacyMethod is true
// only for the second attempt, which keeps a failing "Read" from being retried forever.
void PortalDesktopAppearance::read(const QString &settingNamespace, const QString &key, bool legacyMethod) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, interface, legacyMethod ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << settingNamespace << key;
    // As a child of this object the watcher is destroyed with it, so the lambda does not run on a
    // dead object.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, settingNamespace, key, legacyMethod](QDBusPendingCallWatcher *finished) {
                // Deferred because the watcher is still emitting its signal and its reply is read
                // below.
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    apply(settingNamespace, key, reply.arguments().constFirst());
                } else if (!legacyMethod &&
                           reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod)) {
                    // Portals before version 2 only have "Read".
                    read(settingNamespace, key, true);
                    // The retry takes over this read's place in the count. Counting here as well
                    // would bring it to zero before the retry is answered.
                    return;
                } else {
                    qCDebug(lcDesktopAppearance)
                        << "No answer for" << settingNamespace << key << reply.errorName();
                }
                readFinished();
            });
}

void PortalDesktopAppearance::readFinished() {
    if (m_pendingReads > 0 && --m_pendingReads == 0)
        emit answered();
}

// Signals for other settings arrive here too; apply() ignores the pairs it does not know.
void PortalDesktopAppearance::onSettingChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    apply(arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2));
}

void PortalDesktopAppearance::apply(const QString &settingNamespace, const QString &key,
                                    const QVariant &value) {
    if (settingNamespace == appearanceNamespace && key == colorSchemeKey) {
        const ColorSchemePreference preference = colorSchemeFromValue(value);
        if (preference != m_colorScheme) {
            m_colorScheme = preference;
            emit colorSchemePreferenceChanged();
        }
    } else if (settingNamespace == gnomeInterfaceNamespace && key == enableAnimationsKey) {
        const QVariant inner = unwrapped(value);
        // A value that is not a boolean leaves the last known state alone. Converting it could
        // yield false, which would turn reduced motion on.
        if (inner.metaType() != QMetaType::fromType<bool>())
            return;
        // The setting says that animations are enabled, so its opposite is kept.
        const bool reduce = !inner.toBool();
        if (reduce != m_reduceMotion) {
            m_reduceMotion = reduce;
            emit reduceMotionChanged();
        }
    }
}
