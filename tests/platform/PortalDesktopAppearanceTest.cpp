/*
 * Runs the portal reader over real D-Bus, against a fake settings service on a message bus started
 * for each test. The fixture fills the fake's table and a test may alter it before publishPortal()
 * puts it on the bus; startReader() then connects a reader under another name and waits for its
 * first answers. Later changes travel as signals from the fake to the reader. The last two tests
 * need no such bus: one uses an address that cannot connect, the other converts values directly.
 */
#include "platform/appearance/PortalDesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using Preference = DesktopAppearance::ColorSchemePreference;

// The settings interface of a desktop portal, answering from a table. A legacy portal only has
// "Read", which wraps each value in a second variant.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Keyed by namespace and key. A pair that is absent is answered with a NotFound error, not
    // with an empty value.
    std::map<std::pair<QString, QString>, QVariant> values;
    bool legacy = false;

public slots:
    // Once an error reply is sent, Qt D-Bus ignores what the slot returns, so the empty value
    // never reaches the caller.
    QDBusVariant ReadOne(const QString &settingNamespace, const QString &key) {
        if (legacy) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return QDBusVariant(lookUp(settingNamespace, key));
    }
    // The outer variant is the reply itself and the inner one is part of the value, so a reader
    // has to unwrap twice.
    QDBusVariant Read(const QString &settingNamespace, const QString &key) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(lookUp(settingNamespace, key))));
    }

signals:
    void SettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);

private:
    // May run only inside a call from the bus, as sendErrorReply() needs the message being
    // answered.
    QVariant lookUp(const QString &settingNamespace, const QString &key) {
        const auto it = values.find({settingNamespace, key});
        if (it == values.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Not found"));
            return {};
        }
        return it->second;
    }
};

// A private message bus of the test's own, with nothing on it that could be started on demand.
class PrivateBus {
public:
    // Any failure here leaves the address empty, which SetUp() takes as the sign that there is no
    // bus.
    PrivateBus() {
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                           "</busconfig>\n")
                .arg(folder.path())
                .toUtf8());
        // Closing writes out the buffered text before the daemon reads the file.
        file.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens, so the first line gives both the address
        // and the moment to connect. Trimming removes the line end.
        if (daemon.waitForStarted() && daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    // The daemon is stopped before the members go, and with them the folder holding its socket and
    // configuration.
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString &name) {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }
    // Qt keeps connections by name for the whole process. Without this, the next test asking for
    // "portal" or "reader" would get the old connection, to a bus that has ended.
    void disconnectAll() {
        for (const QString &name : std::as_const(names))
            QDBusConnection::disconnectFromBus(name);
    }

    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    QStringList names;
};

class PortalDesktopAppearanceTest : public ::testing::Test {
protected:
    // The defaults are the opposite of what a reader reports without a portal: scheme 1 prefers
    // dark, and disabled animations mean reduced motion.
    void SetUp() override {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        portalConnection = bus.connect(QStringLiteral("portal"));
        ASSERT_TRUE(portalConnection.isConnected());
        portal
            .values[{PortalDesktopAppearance::appearanceNamespace, PortalDesktopAppearance::colorSchemeKey}] =
            QVariant::fromValue(uint(1));
        portal.values[{PortalDesktopAppearance::gnomeInterfaceNamespace,
                       PortalDesktopAppearance::enableAnimationsKey}] = false;
    }
    // Runs before the fixture's members are destroyed, so the connections close while the daemon
    // is still up.
    void TearDown() override { bus.disconnectAll(); }

    // The object is registered before the name is claimed, so whoever sees the name owned can
    // already call it.
    void publishPortal() {
        ASSERT_TRUE(portalConnection.registerObject(PortalDesktopAppearance::path, &portal,
                                                    QDBusConnection::ExportAllSlots |
                                                        QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalConnection.registerService(PortalDesktopAppearance::service));
    }
    // Starts a reader on its own connection and waits until its first questions are answered.
    std::unique_ptr<PortalDesktopAppearance> startReader() {
        auto reader = std::make_unique<PortalDesktopAppearance>(bus.connect(QStringLiteral("reader")));
        QSignalSpy answered(reader.get(), &PortalDesktopAppearance::answered);
        reader->start();
        // Waiting runs the event loop, which the fake portal needs as well, since it answers from
        // this same thread.
        EXPECT_TRUE(answered.wait(10000));
        EXPECT_TRUE(reader->hasAnswered());
        return reader;
    }

    PrivateBus bus;
    // An unconnected placeholder until SetUp(), because the type has no default constructor.
    QDBusConnection portalConnection{QString()};
    FakePortal portal;
};

TEST_F(PortalDesktopAppearanceTest, ReadsTheColourSchemeAndTheAnimationSetting) {
    publishPortal();
    const auto reader = startReader();
    EXPECT_EQ(reader->colorSchemePreference(), Preference::preferDark);
    EXPECT_TRUE(reader->reduceMotion());
}

// ReadOne fails with UnknownMethod here, so both settings can only have come through Read and its
// doubly wrapped values.
TEST_F(PortalDesktopAppearanceTest, FallsBackToReadOnAnOlderPortal) {
    portal.legacy = true;
    portal.values[{PortalDesktopAppearance::appearanceNamespace, PortalDesktopAppearance::colorSchemeKey}] =
        QVariant::fromValue(uint(2));
    publishPortal();
    const auto reader = startReader();
    EXPECT_EQ(reader->colorSchemePreference(), Preference::preferLight);
    EXPECT_TRUE(reader->reduceMotion());
}

TEST_F(PortalDesktopAppearanceTest, AKeyTheDesktopDoesNotHaveLeavesItsDefault) {
    // With the animation key gone its question ends in NotFound, and reduceMotion() has to stay
    // false.
    portal.values.clear();
    portal.values[{PortalDesktopAppearance::appearanceNamespace, PortalDesktopAppearance::colorSchemeKey}] =
        QVariant::fromValue(uint(0));
    publishPortal();
    const auto reader = startReader();
    EXPECT_EQ(reader->colorSchemePreference(), Preference::noPreference);
    EXPECT_FALSE(reader->reduceMotion());
}

TEST_F(PortalDesktopAppearanceTest, FollowsChangesFromThePortalOnly) {
    publishPortal();
    const auto reader = startReader();
    QSignalSpy schemeChanges(reader.get(), &DesktopAppearance::colorSchemePreferenceChanged);
    QSignalSpy motionChanges(reader.get(), &DesktopAppearance::reduceMotionChanged);

    // Another program on the bus sending the portal's signal is not the portal.
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    // Path, interface, name and arguments all match the real signal; only the sender differs. If
    // it counted, the preference would drop from dark to none.
    QDBusMessage forged = QDBusMessage::createSignal(
        PortalDesktopAppearance::path, PortalDesktopAppearance::interface, QStringLiteral("SettingChanged"));
    forged << PortalDesktopAppearance::appearanceNamespace << PortalDesktopAppearance::colorSchemeKey
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(0))));
    ASSERT_TRUE(other.send(forged));

    emit portal.SettingChanged(QStringLiteral("org.example.other"), PortalDesktopAppearance::colorSchemeKey,
                               QDBusVariant(QVariant::fromValue(uint(2))));
    // Sent after the signal of the foreign namespace on the same connection, so once this one
    // arrives the other has been delivered too. Enabling animations turns reduceMotion() from true
    // to false.
    emit portal.SettingChanged(PortalDesktopAppearance::gnomeInterfaceNamespace,
                               PortalDesktopAppearance::enableAnimationsKey, QDBusVariant(true));
    ASSERT_TRUE(motionChanges.wait(10000));
    EXPECT_FALSE(reader->reduceMotion());
    EXPECT_EQ(schemeChanges.size(), 0) << "neither the forged signal nor another namespace counts";
    EXPECT_EQ(reader->colorSchemePreference(), Preference::preferDark);

    emit portal.SettingChanged(PortalDesktopAppearance::appearanceNamespace,
                               PortalDesktopAppearance::colorSchemeKey,
                               QDBusVariant(QVariant::fromValue(uint(2))));
    ASSERT_TRUE(schemeChanges.wait(10000));
    EXPECT_EQ(reader->colorSchemePreference(), Preference::preferLight);
    EXPECT_EQ(schemeChanges.size(), 1);
}

// The bus runs but publishPortal() is not called. startReader() still expects answered, so a
// failed question has to count as an answer.
TEST_F(PortalDesktopAppearanceTest, WithoutAPortalTheDesktopStatesNothing) {
    const auto reader = startReader(); // nothing owns the portal's name
    EXPECT_EQ(reader->colorSchemePreference(), Preference::noPreference);
    EXPECT_FALSE(reader->reduceMotion());
}

TEST(PortalDesktopAppearanceNoBusTest, WithoutASessionBusItAnswersAtOnceWithNothing) {
    PortalDesktopAppearance reader(
        QDBusConnection::connectToBus(QStringLiteral("disabled:"), QStringLiteral("no-bus")));
    QSignalSpy answered(&reader, &PortalDesktopAppearance::answered);
    reader.start();
    // The wait counts only signals that come after it begins, so the answer must arrive through
    // the event loop and not from within start().
    EXPECT_TRUE(answered.wait(10000));
    EXPECT_EQ(reader.colorSchemePreference(), Preference::noPreference);
    EXPECT_FALSE(reader.reduceMotion());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

// Only 1 and 2 state a preference, whether signed, unsigned or wrapped in a further variant. An
// unknown number such as 3, a text or an invalid value falls back to none.
TEST(PortalDesktopAppearanceValueTest, ReadsTheColourSchemeNumber) {
    const struct {
        QVariant value;
        Preference expected;
    } cases[] = {
        {QVariant::fromValue(uint(0)), Preference::noPreference},
        {QVariant::fromValue(uint(1)), Preference::preferDark},
        {QVariant::fromValue(uint(2)), Preference::preferLight},
        {QVariant::fromValue(uint(3)), Preference::noPreference},
        {QVariant::fromValue(int(1)), Preference::preferDark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(1)))), Preference::preferDark},
        {QVariant(QStringLiteral("dark")), Preference::noPreference},
        {QVariant(), Preference::noPreference},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalDesktopAppearance::colorSchemeFromValue(c.value), c.expected) << c.value.typeName();
}

} // namespace

#include "PortalDesktopAppearanceTest.moc"
