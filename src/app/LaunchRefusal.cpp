#include "app/LaunchRefusal.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

QString LaunchRefusal::text(const StoreError &error, const QString &storeFile) {
    if (error.kind == StoreError::Kind::InUse)
        return QStringLiteral(
                   "Another Kestrova is already running with the history store at %1. Only one can run "
                   "at a time.")
            .arg(storeFile);
    return QStringLiteral("Kestrova couldn't open its history store at %1: %2")
        .arg(storeFile, error.description());
}

bool LaunchRefusal::hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal") && platform != QLatin1String("minimalegl");
}

int LaunchRefusal::present(const StoreError &error, const QString &storeFile) {
    const QString message = text(error, storeFile);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (hasDisplay()) {
        QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText); // the message names files the user chose
        box.exec();
    }
    return exitStatus;
}
