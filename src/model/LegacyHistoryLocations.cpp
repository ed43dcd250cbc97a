/*
 * Composes the list of files that a search for earlier history looks at: one path beside the data
 * in use and, where that is a different folder, one in the Flatpak data folder. Only text is built
 * here, and nothing checks that a file exists.
 */
#include "model/LegacyHistoryLocations.h"

#include <QDir>

namespace {
const QString storeFileName = QStringLiteral("default.store");
} // namespace

QStringList LegacyHistoryLocations::candidates(const QString &applicationSupport, const QString &home,
                                               const QString &identifier) {
    QStringList paths{applicationSupport + QLatin1Char('/') + storeFileName};
    if (const std::optional<QString> flatpak = flatpakDataCandidate(applicationSupport, home, identifier))
        paths << *flatpak;
    return paths;
}

std::optional<QString> LegacyHistoryLocations::flatpakDataCandidate(const QString &applicationSupport,
                                                                    const QString &home,
                                                                    const QString &identifier) {
    const QString tail = QStringLiteral("/.var/app/") + identifier + QStringLiteral("/data");
    const QString dataFolder = home + tail;
    QString support = applicationSupport;
    // A trailing slash would defeat the suffix test below; a lone "/" stays, so the root never
    // becomes empty.
    while (support.endsWith(QLatin1Char('/')) && support.size() > 1)
        support.chop(1);
    if (support.endsWith(tail))
        return std::nullopt; // already running inside that sandbox
    // Catches the same folder written differently, for example with ".." in it; symbolic links are
    // not resolved.
    if (QDir::cleanPath(QDir(support).absolutePath()) == QDir::cleanPath(QDir(dataFolder).absolutePath()))
        return std::nullopt;
    return dataFolder + QLatin1Char('/') + storeFileName;
}
