#include "app/AppDelegate.h"
#include "app/KestrovaApp.h"
#include "app/LaunchRefusal.h"
#include "app/PlatformLayers.h"
#include "platform/system/UnixSignalWatcher.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[]) {
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd HH:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    QApplication application(argc, argv);
    const ApplicationIdentity identity = PlatformLayers::buildIdentity();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setDesktopFileName(identity.identifier);
    // A tray application: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    StoreError error;
    const std::unique_ptr<KestrovaApp> kestrova = KestrovaApp::launch(&error);
    if (!kestrova)
        return LaunchRefusal::present(
            error, KestrovaApp::storePath(KestrovaApp::currentEnvironment().applicationSupport));
    AppDelegate delegate;

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &application,
                     &QApplication::quit);
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    return application.exec();
}
