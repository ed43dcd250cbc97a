// The whole road of a paste, with the real application: another application has the keyboard,
// the user presses the Fast Paste shortcut, types part of an earlier copy and presses Enter, and
// that copy arrives in the other application.

#include "PasteTarget.h"

#include "platform/paste/X11PastePlatform.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace {

constexpr xcb_keysym_t controlL = 0xffe3;
constexpr xcb_keysym_t shiftL = 0xffe1;
constexpr xcb_keysym_t returnKey = 0xff0d;

// Types on the display's keyboard through a connection of its own.
class Keyboard {
public:
    Keyboard()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection)) {}
    ~Keyboard() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    // Presses the keys in order and lets them go in reverse order.
    void chord(std::initializer_list<xcb_keysym_t> keysyms) {
        QList<xcb_keycode_t> codes;
        for (xcb_keysym_t keysym : keysyms)
            codes.append(code(keysym));
        for (xcb_keycode_t c : codes)
            fake(XCB_KEY_PRESS, c);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
    }

    // Lower-case letters and digits, one key each.
    void type(const QByteArray &text) {
        for (char c : text) {
            chord({xcb_keysym_t(c)});
            QTest::qWait(30);
        }
    }

private:
    xcb_keycode_t code(xcb_keysym_t keysym) {
        xcb_keycode_t result = 0;
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym)) {
            result = codes[0];
            std::free(codes);
        }
        return result;
    }
    void fake(uint8_t type, xcb_keycode_t c) {
        xcb_test_fake_input(m_connection, type, c, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
};

class FastPasteApplicationTest : public ::testing::Test {
protected:
    QTemporaryDir root;

    QString folder(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // A home whose setup is done, so that the shortcut opens the panel rather than the setup.
    void prepareHome() {
        for (const char *name : {"config", "data", "cache", "runtime"}) {
            QDir().mkpath(folder(name));
            QFile::setPermissions(folder(name),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        UserDefaults defaults(folder("config") + QStringLiteral("/Kestrova/settings.json"));
        defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
        defaults.setValue(SettingsKeys::showMainWindowOnLaunch, false);
        ASSERT_TRUE(defaults.synchronize());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("KESTROVA_TEST_HOST"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("runtime"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        return environment;
    }

    // Another application copies the text, and lets the history take it.
    void copy(const QString &text) {
        QProcess owner;
        owner.setProcessEnvironment(environment());
        owner.start(
            QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
            {QStringLiteral("--copy-text"), text, QStringLiteral("--linger"), QStringLiteral("1500")});
        ASSERT_TRUE(owner.waitForStarted(10000));
        ASSERT_TRUE(owner.waitForFinished(10000));
    }
};

TEST_F(FastPasteApplicationTest, ShortcutSearchAndEnterPasteIntoTheApplicationInFront) {
    prepareHome();
    QProcess app;
    app.setProcessEnvironment(environment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += app.readAll();
            return output.contains("Status item") || app.state() == QProcess::NotRunning;
        },
        30000))
        << output.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();

    copy(QStringLiteral("first copy from the session"));
    copy(QStringLiteral("kestrova walnut phrase"));
    copy(QStringLiteral("the newest copy"));

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"));
    ASSERT_TRUE(target);

    X11PastePlatform desktop;
    const auto frontProcess = [&] {
        const std::optional<RunningApplication> front = desktop.frontmostApplication();
        return front ? front->processIdentifier : 0;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontProcess() == target->application().processIdentifier; }, 10000));

    Keyboard keyboard;
    // The keys go to whichever window has the keyboard: type only once the panel has it. A loaded
    // window manager may hand the keyboard back to the editor at first; a user would press again.
    bool panelInFront = false;
    for (int attempt = 0; attempt < 3 && !panelInFront; ++attempt) {
        keyboard.chord({controlL, shiftL, xcb_keysym_t('v')});
        panelInFront = QTest::qWaitFor([&] { return frontProcess() == app.processId(); }, 5000);
        if (panelInFront) {
            // Still in front a moment later: the window manager has settled.
            QTest::qWait(300);
            panelInFront = frontProcess() == app.processId();
        }
    }
    ASSERT_TRUE(panelInFront) << "the panel did not come to the front";
    keyboard.type("walnut");
    QTest::qWait(300);
    keyboard.chord({returnKey});
    const QByteArray received = target->waitForReceived(10000);
    output += app.readAll();
    EXPECT_EQ(received, QByteArray("kestrova walnut phrase")) << output.toStdString();

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

} // namespace
