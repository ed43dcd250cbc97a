// The whole road of a paste, with the real application: another application has the keyboard,
// the user presses the Fast Paste shortcut, types part of an earlier copy and presses Enter, and
// that copy arrives in the other application.

#include "PasteTarget.h"

#include "model/KestrovaSchema.h"
#include "platform/paste/X11PastePlatform.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "support/TestStore.h"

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
#include <optional>
#include <ostream>
#include <string>

// How the editor's case reads in the test's name.
static void PrintTo(PasteTarget::Process process, std::ostream *out) {
    *out << (process == PasteTarget::Process::named ? "names its process" : "names no process");
}

namespace {

constexpr xcb_keysym_t controlL = 0xffe3;
constexpr xcb_keysym_t shiftL = 0xffe1;
constexpr xcb_keysym_t altL = 0xffe9;
constexpr xcb_keysym_t superL = 0xffeb;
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
    X11PastePlatform m_desktop;

    QString folder(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // A home whose setup is done, so that the shortcut opens the panel rather than the setup.
    void prepareHome(const QString &quickPasteShortcut = QString()) {
        for (const char *name : {"config", "data", "cache", "runtime"}) {
            QDir().mkpath(folder(name));
            QFile::setPermissions(folder(name),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        UserDefaults defaults(folder("config") + QStringLiteral("/Kestrova/settings.json"));
        defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
        defaults.setValue(SettingsKeys::showMainWindowOnLaunch, false);
        if (!quickPasteShortcut.isEmpty())
            defaults.setValue(SettingsKeys::quickPasteShortcut, quickPasteShortcut);
        ASSERT_TRUE(defaults.synchronize());
    }

    // The process of the window in front; 0 when none.
    qint64 frontProcess() {
        const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
        return front ? front->processIdentifier : 0;
    }

    // Starts the application and waits for its tray icon; its output gathers in `output`.
    void startApplication(QProcess &app, QByteArray &output) {
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output += app.readAll();
                return output.contains("Status item") || app.state() == QProcess::NotRunning;
            },
            30000))
            << output.toStdString();
        ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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

// The editor either names its process or, as many X clients and every client of another host, does
// not: its window alone identifies it as the destination.
class FastPasteApplicationPasteTest : public FastPasteApplicationTest,
                                      public ::testing::WithParamInterface<PasteTarget::Process> {
protected:
    bool isInFront(const PasteTarget &target) {
        const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
        return front && front->window == target.application().window &&
               front->processIdentifier == target.application().processIdentifier;
    }
};

TEST_P(FastPasteApplicationPasteTest, ShortcutSearchAndEnterPasteIntoTheApplicationInFront) {
    prepareHome();
    QProcess app;
    QByteArray output;
    startApplication(app, output);

    copy(QStringLiteral("first copy from the session"));
    copy(QStringLiteral("kestrova walnut phrase"));
    copy(QStringLiteral("the newest copy"));

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"), GetParam());
    ASSERT_TRUE(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(*target); }, 10000));

    Keyboard keyboard;
    // Ctrl+Shift+V stays the other applications' own (the terminals' paste) while Kestrova runs.
    keyboard.chord({controlL, shiftL, xcb_keysym_t('v')});
    EXPECT_EQ(target->waitForKey(), QByteArray("Ctrl+Shift+V"));
    EXPECT_TRUE(isInFront(*target));

    // The keys go to whichever window has the keyboard: type only once the panel has it. A loaded
    // window manager may hand the keyboard back to the editor at first; a user would press again.
    bool panelInFront = false;
    for (int attempt = 0; attempt < 3 && !panelInFront; ++attempt) {
        keyboard.chord({superL, shiftL, xcb_keysym_t('v')});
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

INSTANTIATE_TEST_SUITE_P(Editors, FastPasteApplicationPasteTest,
                         ::testing::Values(PasteTarget::Process::named, PasteTarget::Process::unnamed),
                         [](const ::testing::TestParamInfo<PasteTarget::Process> &info) {
                             return std::string(info.param == PasteTarget::Process::named
                                                    ? "NamingItsProcess"
                                                    : "NamingNoProcess");
                         });

TEST_F(FastPasteApplicationTest, ACopyMadeAsItsApplicationQuitsIsKeptOnceAndStaysPasteable) {
    prepareHome();
    QProcess app;
    QByteArray output;
    startApplication(app, output);

    // Copies and quits at once: what it hands over to the clipboard manager on the way out is all
    // there is to read.
    QProcess owner;
    owner.setProcessEnvironment(environment());
    owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                {QStringLiteral("--copy-text"), QStringLiteral("kept after its application quit"),
                 QStringLiteral("--linger"), QStringLiteral("0")});
    ASSERT_TRUE(owner.waitForFinished(30000));

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"));
    ASSERT_TRUE(target);
    Keyboard keyboard;
    keyboard.chord({controlL, xcb_keysym_t('v')});
    EXPECT_EQ(target->waitForReceived(10000), QByteArray("kept after its application quit"));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    ModelContainer::Configuration store;
    store.path = folder("data") + QStringLiteral("/Kestrova/History/default.store");
    store.readOnly = true;
    std::unique_ptr<ModelContainer> history =
        ModelContainer::open(KestrovaMigrationPlan::plan(), store, nullptr);
    ASSERT_TRUE(history);
    EXPECT_EQ(savedTexts(history->mainContext()).count(QStringLiteral("kept after its application quit")), 1)
        << output.toStdString();
}

TEST_F(FastPasteApplicationTest, AShortcutAnotherProgramHoldsIsReportedAndTheOtherStillWorks) {
    // openbox, the session's window manager, binds Alt+Space to its window menu.
    prepareHome(QStringLiteral("optionSpace"));
    QProcess app;
    QByteArray output;
    startApplication(app, output);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += app.readAll();
            return output.contains("Global shortcut Alt+Space is held by another application");
        },
        10000))
        << output.toStdString();

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontProcess() == target->application().processIdentifier; }, 10000));
    Keyboard keyboard;
    bool dashboardInFront = false;
    for (int attempt = 0; attempt < 3 && !dashboardInFront; ++attempt) {
        keyboard.chord({superL, altL, xcb_keysym_t('p')});
        dashboardInFront = QTest::qWaitFor([&] { return frontProcess() == app.processId(); }, 5000);
    }
    EXPECT_TRUE(dashboardInFront) << "the main-window shortcut did not bring the dashboard";

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

} // namespace
