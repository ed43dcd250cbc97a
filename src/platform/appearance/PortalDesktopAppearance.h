#pragma once

#include "platform/appearance/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

// The desktop's appearance as the freedesktop settings portal reports it: the colour scheme of
// "org.freedesktop.appearance" and GNOME's "enable-animations". Every call is asynchronous, so
// start-up never waits for the portal; until an answer arrives, and for good when no portal
// answers (no session bus, no portal, an old portal, a desktop without the key), the desktop
// states no colour scheme and animations stay on.
class PortalDesktopAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");
    static inline const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString enableAnimationsKey = QStringLiteral("enable-animations");

    explicit PortalDesktopAppearance(const QDBusConnection &connection, QObject *parent = nullptr);

    // Subscribes to changes and asks for both values; the answers arrive later.
    void start();
    // True once both first questions have been answered, one way or the other.
    bool hasAnswered() const { return m_pendingReads == 0 && m_started; }

    ColorSchemePreference colorSchemePreference() const override { return m_colorScheme; }
    bool reduceMotion() const override { return m_reduceMotion; }

    // The portal's color-scheme number: 1 prefers dark, 2 prefers light, anything else neither.
    static ColorSchemePreference colorSchemeFromValue(const QVariant &value);

signals:
    // Both first questions have been answered (also when neither got an answer).
    void answered();

private slots:
    // Takes the whole message: a slot with typed D-Bus arguments is only called once those types
    // are known by name, which nothing guarantees at start-up.
    void onSettingChanged(const QDBusMessage &message);

private:
    void read(const QString &settingNamespace, const QString &key, bool legacyMethod);
    void apply(const QString &settingNamespace, const QString &key, const QVariant &value);
    void readFinished();

    QDBusConnection m_connection;
    bool m_started = false;
    int m_pendingReads = 0;
    ColorSchemePreference m_colorScheme = ColorSchemePreference::noPreference;
    bool m_reduceMotion = false;
};
