/*
 * Puts the reason a launch cannot go on into words and hands an exit status back to the caller;
 * nothing here ends the process. missingDisplay() has to run before the application object is
 * made, because Qt reads QT_QPA_PLATFORM at that point, and its answer is meant for
 * presentMissingDisplay(). A store failure goes through present(), which builds on text() and
 * hasDisplay().
 */
#include "app/LaunchRefusal.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "platform/xcb/XcbDisplay.h"

#include <cstdio>

QString LaunchRefusal::text(const StoreError &error, const QString &storeFile) {
    if (error.kind == StoreError::Kind::InUse)
        return QStringLiteral(
                   "Another Kestrova is already running with the history store at %1. Only one can run "
                   "at a time.")
            .arg(storeFile);
    // Both values go in with one arg() call, so a "%2" inside the path stays as it is instead of
    // being replaced by the description.
    return QStringLiteral("Kestrova couldn't open its history store at %1: %2")
        .arg(storeFile, error.description());
}

bool LaunchRefusal::hasDisplay() {
    // The name is empty while no QGuiApplication exists, which counts as no display.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal") && platform != QLatin1String("minimalegl");
}

int LaunchRefusal::present(const StoreError &error, const QString &storeFile) {
    const QString message = text(error, storeFile);
    // Printed before the box, whose exec() blocks until the user closes it.
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (hasDisplay()) {
        QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText); // the message names files the user chose
        box.exec();
    }
    return exitStatus;
}

std::optional<QString> LaunchRefusal::missingDisplay() {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty() && !chosen.startsWith("xcb"))
        return std::nullopt; // someone chose a platform on purpose, a headless one for instance
    // Clipboard reading, shortcuts and pasting back all speak X11.
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("Kestrova needs an X11 display, and none is set (DISPLAY is empty). "
                              "Start it from a desktop session.");
    const XcbDisplay display = XcbDisplay::connect(name);
    if (!display.connection)
        return QStringLiteral("Kestrova could not reach the X11 display %1. Start it from a desktop "
                              "session that allows it to connect.")
            .arg(QString::fromLocal8Bit(name));
    // This was only a probe; Qt opens a connection of its own later.
    xcb_disconnect(display.connection);
    return std::nullopt;
}

int LaunchRefusal::presentMissingDisplay(const QString &message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return exitStatus;
}
