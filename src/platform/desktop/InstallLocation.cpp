/*
 * Decides from an executable's path, and from the disk, whether it was installed under a prefix.
 * The path test comes first and needs no disk access; only a path that passes it has its prefix
 * handed to the build tree check, which walks up the parent folders.
 */
#include "platform/desktop/InstallLocation.h"

#include <QDir>
#include <QFileInfo>

namespace InstallLocation {

bool runsFromInstalledLocation(const QString &executablePath,
                               const std::function<bool(const QString &folder)> &isBuildTree) {
    if (executablePath.isEmpty() || QDir::isRelativePath(executablePath))
        return false;
    const QString cleaned = QDir::cleanPath(executablePath);
    const QFileInfo executable(cleaned);
    const QString binFolder = executable.path();
    if (executable.fileName().isEmpty() || QFileInfo(binFolder).fileName() != QLatin1String("bin"))
        return false;
    // For /usr/bin/app the bin folder is /usr/bin and the prefix /usr.
    const QString prefix = QFileInfo(binFolder).path();
    // An empty function skips the check, so the path alone decides.
    return !(isBuildTree && isBuildTree(prefix));
}

bool isBuildTree(const QString &folder) {
    QString current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        if (QFileInfo::exists(QDir(current).filePath(QStringLiteral("CMakeCache.txt"))))
            return true;
        // The root folder is its own parent, which ends the walk.
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return false;
        current = parent;
    }
}

bool runsFromInstalledLocation(const QString &executablePath) {
    return runsFromInstalledLocation(executablePath,
                                     [](const QString &folder) { return isBuildTree(folder); });
}

} // namespace InstallLocation
