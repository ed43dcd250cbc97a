#pragma once

#include <QString>

#include <functional>

// Where the application runs from decides whether it may register itself to start at login: only
// a copy installed under a prefix (its executable directly in the prefix's "bin" folder, such as
// /usr/bin or ~/.local/bin) does. A build tree never registers itself, so a developer's build does
// not start at every login.
namespace InstallLocation {

// True when the executable lies directly in a folder named exactly "bin" whose parent (the
// prefix) is not a build tree. The path is cleaned first; a relative path is never installed.
bool runsFromInstalledLocation(const QString &executablePath,
                               const std::function<bool(const QString &folder)> &isBuildTree);

// Looks at the disk: a folder holding a CMake cache, or inside one, is a build tree.
bool isBuildTree(const QString &folder);

// The rule with the disk's answer.
bool runsFromInstalledLocation(const QString &executablePath);

} // namespace InstallLocation
