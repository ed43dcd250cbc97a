// Every test program starts here: it gives the process a private home, configuration, data and
// runtime folder before anything reads them, so no test touches the real user's history or
// settings; one language and time zone, so every machine reads and writes texts and times alike;
// and runs Qt headless unless a test session chose a display. Programs the tests start inherit all
// of it.

#include "capture/ImageDecodeLimit.h"
#include "platform/system/WorkerPools.h"
#include "ui/ThemeEnvironment.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

std::string makeTemporaryRoot() {
    char pattern[] = "/tmp/kestrova-test-XXXXXX";
    const char *root = ::mkdtemp(pattern);
    if (!root) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return root;
}

void isolate(const std::string &root) {
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &[variable, name] : folders) {
        const std::string path = root + "/" + name;
        ::mkdir(path.c_str(), 0700);
        ::setenv(variable, path.c_str(), 1);
    }
    // Tests that mean another language or zone set their own for a while.
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen",
             1);
    // The tests never autolaunch a session bus: those that need one run under dbus-run-session.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace

int main(int argc, char **argv) {
    const std::string root = makeTemporaryRoot();
    isolate(root);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Kestrova"));
        // The pools work leaves the main thread on, and the limit of decoded images, as the launch
        // makes them.
        WorkerPools pools;
        ImageDecodeLimit::install();
        // What every widget paints against, following no desktop: tests that need a scheme set one.
        ThemeEnvironment theme;
        ThemeEnvironment::installShared(&theme);
        result = RUN_ALL_TESTS();
        ThemeEnvironment::installShared(nullptr);
        pools.shutdownAll();
    }
    QDir(QString::fromStdString(root)).removeRecursively();
    return result;
}
