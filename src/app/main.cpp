#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/KestrovaApp.h"
#include "app/LaunchRefusal.h"
#include "app/PlatformLayers.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/InstanceChannel.h"
#include "platform/system/MonotonicClock.h"
#include "platform/system/UnixSignalWatcher.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>

int main(int argc, char *argv[]) {
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd HH:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    if (const std::optional<QString> missing = LaunchRefusal::missingDisplay())
        return LaunchRefusal::presentMissingDisplay(*missing);
    // Starting again while Kestrova runs means "show me": asked before this process connects to
    // the display and reads its settings, which would take most of the time the user waits. The
    // store's place needs neither.
    if (InstanceChannel::askRunningToShow(InstanceChannel::socketPath(
            KestrovaApp::storePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)))))
        return 0;
    QApplication application(argc, argv);
    const ApplicationIdentity identity = PlatformLayers::buildIdentity();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setDesktopFileName(identity.identifier);
    QApplication::setWindowIcon(
        QIcon::fromTheme(identity.identifier, QIcon(QStringLiteral(":/icons/app.kestrova.Kestrova.svg"))));
    // A tray application: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything reads a setting, and from the identity: the one settings object of the
    // process, handed to everything that needs it.
    const std::unique_ptr<UserDefaults> settings = KestrovaApp::openSettings(identity.identifier);
    UserDefaults::installStandard(settings.get());

    const KestrovaApp::Environment environment = KestrovaApp::currentEnvironment(*settings);
    const QString storeFile = KestrovaApp::storePath(environment.applicationSupport);
    const QString channelPath = InstanceChannel::socketPath(storeFile);
    StoreError error;
    const std::unique_ptr<KestrovaApp> kestrova = KestrovaApp::launch(environment, &error);
    if (!kestrova) {
        // Starting again while running means "show me": the running instance does, and this one
        // leaves its store alone.
        if (error.kind == StoreError::Kind::InUse && InstanceChannel::askToShow(channelPath))
            return 0;
        return LaunchRefusal::present(error, storeFile);
    }
    // Every service, once, over the platform layers and the store just opened.
    AppServices services({.settings = *settings,
                          .context = kestrova->container().mainContext(),
                          .storeWriter = kestrova->container().storeWriter(),
                          // Images waiting for the user's answer stay beside the store, as private as it is.
                          .privateFolder = QFileInfo(storeFile).absolutePath(),
                          .workspace = Workspace::shared(),
                          .pasteboard = Pasteboard::general(),
                          .notifications = NotificationCenter::current(),
                          .applications = DesktopEntryIndex::shared(),
                          .clock = MonotonicClock::system()});
    AppDelegate delegate(services, &kestrova->container());
    InstanceChannel channel;
    channel.listen(channelPath);
    QObject::connect(&channel, &InstanceChannel::showRequested, &delegate, &AppDelegate::openAppWindow);

    UnixSignalWatcher signalWatcher;
    // exit(), not quit(): quit() asks the windows to close first, and the dashboard only hides.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &application,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    return application.exec();
}
