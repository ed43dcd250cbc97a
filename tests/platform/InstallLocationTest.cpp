/*
 * Checks how an executable's path, together with a build-tree check on its prefix, decides whether
 * it counts as installed. Two tests pass their own callback for that check and so need nothing on
 * disk. The last one builds a temporary tree, tries the real check directly, and then leaves the
 * callback out.
 */
#include "platform/desktop/InstallLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(InstallLocation, OnlyAnExecutableDirectlyInAPrefixsBinFolderIsInstalled) {
    struct Case {
        const char *path;
        bool installed;
    };
    const Case cases[] = {
        {"/usr/bin/kestrova", true},
        {"/usr/local/bin/kestrova", true},
        {"/opt/kestrova/bin/kestrova", true},
        {"/home/ann/.local/bin/kestrova", true},
        {"/bin/kestrova", true},
        {"/usr/bin/../bin/kestrova", true},
        {"/usr/bin/tools/kestrova", false}, // one folder too deep
        {"/usr/Bin/kestrova", false},       // the name matches exactly
        {"/usr/bin2/kestrova", false},
        {"/home/ann/Downloads/kestrova", false},
        {"/home/ann/src/kestrova/build/src/kestrova", false},
        {"/usr/bin/../lib/kestrova", false}, // cleaned before it is judged
        {"bin/kestrova", false},             // relative
        {"", false},
        {"/usr/bin/", false},
    };
    // Always answers no, so each result in the table depends on the path alone.
    const auto noBuildTree = [](const QString &) { return false; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InstallLocation::runsFromInstalledLocation(QString::fromUtf8(c.path), noBuildTree),
                  c.installed);
    }
}

TEST(InstallLocation, ABuildTreeNeverRegistersItselfEvenWithABinFolder) {
    QString askedAbout;
    const auto buildTree = [&](const QString &folder) {
        askedAbout = folder;
        return true;
    };
    // The path has the installed shape, so only the callback's yes can make this false.
    EXPECT_FALSE(InstallLocation::runsFromInstalledLocation(QStringLiteral("/home/ann/k/build/bin/kestrova"),
                                                            buildTree));
    EXPECT_EQ(askedAbout, QStringLiteral("/home/ann/k/build")) << "the prefix is what is asked about";
}

TEST(InstallLocation, AFolderHoldingOrInsideACMakeCacheIsABuildTree) {
    QTemporaryDir root;
    const QString build = root.filePath(QStringLiteral("build"));
    // Two levels below the folder with the cache, so finding it means looking through the parents
    // as well.
    const QString staged = build + QStringLiteral("/stage/usr");
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    QDir().mkpath(staged + QStringLiteral("/bin"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    // The file stays empty: its presence alone marks the build tree.
    QFile cache(build + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();

    EXPECT_TRUE(InstallLocation::isBuildTree(build));
    EXPECT_TRUE(InstallLocation::isBuildTree(staged));
    EXPECT_FALSE(InstallLocation::isBuildTree(prefix));
    // The root has no parent, so the upward search has to end here with a no.
    EXPECT_FALSE(InstallLocation::isBuildTree(QStringLiteral("/")));

    EXPECT_FALSE(InstallLocation::runsFromInstalledLocation(build + QStringLiteral("/bin/kestrova")));
    EXPECT_FALSE(InstallLocation::runsFromInstalledLocation(staged + QStringLiteral("/bin/kestrova")));
    // No executable was created at this path, so the answer cannot depend on the file existing.
    EXPECT_TRUE(InstallLocation::runsFromInstalledLocation(prefix + QStringLiteral("/bin/kestrova")));
}

} // namespace
