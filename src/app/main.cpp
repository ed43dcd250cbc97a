#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/KestrovaApp.h"
#include "app/LaunchRefusal.h"
#include "app/PlatformLayers.h"
#include "capture/ImageDecodeLimit.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/BootTimeClock.h"
#include "platform/system/HeapPolicy.h"
#include "platform/system/InstanceChannel.h"
#include "platform/system/UnixSignalWatcher.h"
#include "platform/system/WorkerPools.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>

int main(int argc, char *argv[]) {
    HeapPolicy::apply();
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
    // The threads work leaves the main thread on; ended below, before the services go.
    WorkerPools pools;
    // Before any image is read, on any thread; never changed again.
    ImageDecodeLimit::install();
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

    const KestrovaApp::Environment environment = KestrovaApp::currentEnvironment(*settings);
    const QString storeFile = KestrovaApp::storePath(environment.applicationSupport);
    const QString channelPath = InstanceChannel::socketPath(storeFile);
    // Before the store and the services: each is handed the layers it uses.
    const PlatformLayers platform(identity);
    StoreError error;
    const std::unique_ptr<KestrovaApp> kestrova = KestrovaApp::initialize(environment, &error);
    if (!kestrova) {
        // Starting again while running means "show me": the running instance does, and this one
        // leaves its store alone.
        if (error.kind == StoreError::Kind::InUse && InstanceChannel::askToShow(channelPath))
            return 0;
        return LaunchRefusal::present(error, storeFile);
    }
    // What every debounce and expiry waits on: it counts the time the machine sleeps.
    BootTimeClock clock;
    // Every service, once, over the platform layers and the store just opened.
    AppServices services({.settings = *settings,
                          .context = kestrova->container().mainContext(),
                          .container = &kestrova->container(),
                          .storeWriter = kestrova->container().storeWriter(),
                          // Images waiting for the user's answer stay beside the store, as private as it is.
                          .privateFolder = QFileInfo(storeFile).absolutePath(),
                          .workspace = platform.workspace(),
                          .pasteboard = platform.pasteboard(),
                          .notifications = platform.notifications(),
                          .applications = platform.applications(),
                          .keyGrabber = platform.keyGrabber(),
                          .accessibilityTrust = platform.accessibilityTrust(),
                          .desktopSettings = platform.desktopSettings(),
                          .pastePlatform = platform.pastePlatform(),
                          .loginItem = platform.loginItem(),
                          .makeTextRecognizer = platform.textRecognizers(),
                          .clock = clock});
    AppDelegate delegate(services);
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

    const int status = QApplication::exec();
    // Work still running on the pools finishes (and what has not started is dropped) while every
    // service it may report to still exists; the services, the store and the layers then go in the
    // reverse order of their making.
    pools.shutdownAll();
    return status;
}
