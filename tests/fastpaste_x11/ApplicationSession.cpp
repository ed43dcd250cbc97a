/*
 * Runs the real application as a child process on a temporary home and watches it from outside,
 * through X11 window properties and the text it prints. The settings are written first; the
 * application then starts with an environment whose XDG folders lie in that home. Waits for
 * windows and output poll while Qt's event loop runs. A separate guard stops the session's window
 * manager with a signal and lets it continue later.
 */
#include "ApplicationSession.h"

#include "XTestInput.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/xcb/XcbWindowProperties.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Generous: the application and the window manager share a loaded machine.
constexpr int sessionPatience = 60000;

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name) {
    // The 0 asks the server to create the atom if it does not exist yet. The call blocks for the
    // answer; a failed request gives a null reply, which becomes XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb allocates replies with malloc and leaves them to the caller; free accepts null.
    std::free(reply);
    return atom;
}

} // namespace

ApplicationSession::ApplicationSession()
    : m_display(xcb_connect(nullptr, nullptr)) {}

ApplicationSession::~ApplicationSession() {
    xcb_disconnect(m_display);
}

QString ApplicationSession::storePath() const {
    return folder("data") + QStringLiteral("/Kestrova/History/default.store");
}

void ApplicationSession::prepareHome(const QString &quickPasteShortcut) {
    for (const char *name : {"config", "data", "cache", "runtime"}) {
        QDir().mkpath(folder(name));
        // The XDG rules want the runtime folder open to its owner alone; the others get the same
        // mode.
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

// Call it after prepareHome, which writes false under the same key.
void ApplicationSession::showDashboardAtLaunch() {
    UserDefaults defaults(folder("config") + QStringLiteral("/Kestrova/settings.json"));
    defaults.setValue(SettingsKeys::showMainWindowOnLaunch, true);
    ASSERT_TRUE(defaults.synchronize());
}

qint64 ApplicationSession::frontProcess() {
    const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
    return front ? front->processIdentifier : 0;
}

bool ApplicationSession::panelInFront(const QProcess &app) {
    const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
    if (!front || front->processIdentifier != app.processId())
        return false;
    const QByteArray title = XcbWindowProperties::read(
        m_display, front->window, atomNamed(m_display, "_NET_WM_NAME"), atomNamed(m_display, "UTF8_STRING"));
    return title == "Fast Paste";
}

void ApplicationSession::startApplication(QProcess &app, QByteArray &output) {
    app.setProcessEnvironment(environment());
    // Qt logs to standard error by default; merging lets readAll return both streams.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(waitForOutput(app, output, "Status item")) << output.toStdString();
}

bool ApplicationSession::waitForOutput(QProcess &app, QByteArray &output, const QByteArray &text) {
    const bool settled = QTest::qWaitFor(
        [&] {
            // Gathered, since a message may arrive split over two reads. Text already in output
            // from an earlier call counts at once.
            output += app.readAll();
            return output.contains(text) || app.state() == QProcess::NotRunning;
        },
        sessionPatience);
    // Written, or ended without writing it.
    return settled && app.state() == QProcess::Running;
}

QProcessEnvironment ApplicationSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder("cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("runtime"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
    return environment;
}

void ApplicationSession::copy(const QString &text) {
    QProcess owner;
    owner.setProcessEnvironment(environment());
    owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                {QStringLiteral("--copy-text"), text, QStringLiteral("--linger"), QStringLiteral("1500")});
    ASSERT_TRUE(owner.waitForStarted(10000));
    // Returning only once the helper has exited keeps successive copies from overlapping.
    ASSERT_TRUE(owner.waitForFinished(10000));
}

// Presses at least once, then again after each 5 seconds without the panel. The deadline is
// checked only between presses, so a try begun at 59 seconds can last until 64.
bool ApplicationSession::openPanel(XTestInput &input, const QProcess &app) {
    const QDeadlineTimer deadline(sessionPatience);
    do {
        input.chord({XTestInput::superL, XTestInput::shiftL, xcb_keysym_t('v')});
        if (QTest::qWaitFor([&] { return panelInFront(app); }, 5000))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

HeldWindowManager::HeldWindowManager() {
    const pid_t pid = pid_t(qEnvironmentVariableIntValue("KESTROVA_SESSION_WM_PID"));
    // An unset or non-numeric variable reads as 0, and kill with 0 or a negative number can signal
    // a whole group of processes, so only a positive one is used.
    if (pid > 0 && ::kill(pid, SIGSTOP) == 0)
        m_pid = pid;
}

// Lets the window manager continue even when a fatal assertion leaves the test early.
HeldWindowManager::~HeldWindowManager() {
    release();
}

void HeldWindowManager::release() {
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
    // Makes a second call do nothing, such as the destructor's after an explicit release.
    m_pid = 0;
}
