#include "ApplicationSession.h"

#include "XTestInput.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

QString ApplicationSession::storePath() const {
    return folder("data") + QStringLiteral("/Kestrova/History/default.store");
}

void ApplicationSession::prepareHome(const QString &quickPasteShortcut) {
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

qint64 ApplicationSession::frontProcess() {
    const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
    return front ? front->processIdentifier : 0;
}

void ApplicationSession::startApplication(QProcess &app, QByteArray &output) {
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
    ASSERT_TRUE(owner.waitForFinished(10000));
}

bool ApplicationSession::openPanel(XTestInput &input, const QProcess &app) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        input.chord({XTestInput::superL, XTestInput::shiftL, xcb_keysym_t('v')});
        if (!QTest::qWaitFor([&] { return frontProcess() == app.processId(); }, 5000))
            continue;
        // Still in front a moment later: the window manager has settled.
        QTest::qWait(300);
        if (frontProcess() == app.processId())
            return true;
    }
    return false;
}
