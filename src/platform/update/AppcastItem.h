#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// One release of the update feed.
struct AppcastItem {
    QString title;
    QString displayVersion; // what users read ("2.4")
    QString version;        // the build, compared with the running build ("310")
    QUrl downloadUrl;
    qint64 length = -1;   // the artefact's size in bytes; -1 when the feed gives none
    QByteArray signature; // the Ed25519 signature of the artefact (64 bytes), empty when unsigned
};
