/*
 * Builds an index of desktop entry files in temporary applications folders and checks how windows
 * and names are matched to entries, and when the index reads its folders again. The fixture writes
 * its files before a test body starts, and each test then builds its own index, which takes in
 * what is there at that moment. Later changes on disk become visible through refreshIfChanged(),
 * which also tells whether it found any.
 */
#include "platform/desktop/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two folders stand for the user's own entries and the system's. A test may write further files
// into them after its index is built.
class DesktopEntryIndexTest : public ::testing::Test {
protected:
    // The German name and the name in the action group are there to mislead a parser: the tests
    // expect plain "Terminal" for this entry, not "Terminal DE" or "New Window".
    void SetUp() override {
        write(user, QStringLiteral("org.gnome.Terminal.desktop"),
              "[Desktop Entry]\nType=Application\nName=Terminal\nName[de]=Terminal "
              "DE\nIcon=utilities-terminal\n"
              "StartupWMClass=Gnome-terminal\n[Desktop Action new]\nName=New Window\n");
        write(user, QStringLiteral("vendor/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=accessories-text-editor\n");
        write(user, QStringLiteral("hidden.desktop"),
              "[Desktop Entry]\nType=Application\nName=Hidden App\nHidden=true\n");
        write(user, QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=A Link\n");
        // The same file id in a later folder is hidden by the user's own entry.
        write(system, QStringLiteral("org.gnome.Terminal.desktop"),
              "[Desktop Entry]\nType=Application\nName=System Terminal\n");
        write(system, QStringLiteral("firefox-esr.desktop"),
              "[Desktop Entry]\nType=Application\nName=Firefox "
              "ESR\nIcon=firefox-esr\nStartupWMClass=Firefox-esr\n");
    }
    // Missing sub-folders are created, so a path such as "vendor/editor.desktop" works directly.
    // The file is closed when the function returns, which puts the whole content on disk before an
    // index looks at it.
    void write(QTemporaryDir &root, const QString &relative, const char *content) {
        const QString path = root.filePath(QStringLiteral("applications/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The order of the list is the precedence: the user's folder comes first, so its
    // org.gnome.Terminal.desktop wins over the system's file of the same id.
    DesktopEntryIndex index() {
        return DesktopEntryIndex(
            {user.filePath(QStringLiteral("applications")), system.filePath(QStringLiteral("applications"))});
    }

    QTemporaryDir user;
    QTemporaryDir system;
};

TEST_F(DesktopEntryIndexTest, NamesAWindowByItsDesktopEntryThenClassThenProcess) {
    const DesktopEntryIndex entries = index();
    // Where no entry matches, the window class is used as it was given, then the process name,
    // then a fixed text. The last row has a matching file, but that entry is marked hidden, so the
    // answer is the class "hidden" and not "Hidden App".
    const struct {
        const char *instance;
        const char *windowClass;
        const char *process;
        const char *name;
    } cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", "gnome-terminal-server", "Terminal"},
        {"Navigator", "firefox-esr", "firefox-esr", "Firefox ESR"}, // StartupWMClass, any letter case
        {"vendor-editor", "Vendor-Editor", "", "Text Editor"},      // file id of a sub-folder entry
        {"xterm", "XTerm", "xterm", "XTerm"},
        {"", "", "python3", "python3"},
        {"", "", "", "Unknown App"},
        {"hidden", "hidden", "", "hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entries.applicationName(QString::fromUtf8(c.instance), QString::fromUtf8(c.windowClass),
                                          QString::fromUtf8(c.process)),
                  QString::fromUtf8(c.name))
            << c.windowClass;
}

TEST_F(DesktopEntryIndexTest, FindsEntriesByNameWithoutBuildingPaths) {
    const DesktopEntryIndex entries = index();
    // Letter case does not matter: "terminal" finds the entry named "Terminal".
    EXPECT_EQ(entries.entryForName(QStringLiteral("terminal"))->icon, QStringLiteral("utilities-terminal"));
    // This spelling has the hyphen of the file id and window class, while the display name is
    // written with a space.
    EXPECT_EQ(entries.entryForName(QStringLiteral("FIREFOX-ESR"))->name, QStringLiteral("Firefox ESR"));
    EXPECT_EQ(entries.entryForName(QStringLiteral("System Terminal")), std::nullopt);
    EXPECT_EQ(entries.entryForName(QStringLiteral("Hidden App")), std::nullopt);
    EXPECT_EQ(entries.entryForName(QStringLiteral("A Link")), std::nullopt);
    // Joined to an applications folder, this path would lead to the existing
    // vendor/editor.desktop. Finding nothing shows that the name is looked up among known entries
    // and not turned into a path.
    EXPECT_EQ(entries.entryForName(QStringLiteral("../applications/vendor/editor")), std::nullopt);
    EXPECT_EQ(entries.entryForName(QStringLiteral("../../etc/passwd")), std::nullopt);
    EXPECT_EQ(entries.entryForName(QString()), std::nullopt);
}

TEST_F(DesktopEntryIndexTest, ReadsAgainOnlyWhenAnApplicationsFolderChanged) {
    DesktopEntryIndex entries = index();
    // Building the index already recorded the state of the folders, so a first refresh has nothing
    // to do.
    EXPECT_FALSE(entries.refreshIfChanged()) << "nothing changed";
    EXPECT_EQ(entries.entryForName(QStringLiteral("Later App")), std::nullopt);

    struct Case {
        const char *name;
        std::function<void()> change;
        const char *found; // the name the change makes findable
    };
    // The rows run in order on one index, so their files add up. They cover a folder listed
    // directly, a sub-folder known from the start and a sub-folder that did not exist when the
    // index was built.
    const Case cases[] = {
        {"an entry in a folder read before",
         [&] {
             write(system, QStringLiteral("later.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Later App\n");
         },
         "Later App"},
        {"an entry in a sub-folder",
         [&] {
             write(user, QStringLiteral("vendor/tool.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Vendor Tool\n");
         },
         "Vendor Tool"},
        {"a sub-folder made meanwhile",
         [&] {
             write(user, QStringLiteral("kde/viewer.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Viewer\n");
         },
         "Viewer"},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        change.change();
        EXPECT_TRUE(entries.refreshIfChanged());
        EXPECT_TRUE(entries.entryForName(QString::fromLatin1(change.found)).has_value());
        // The first refresh must also remember the new state. Otherwise the index would be read
        // again at each call.
        EXPECT_FALSE(entries.refreshIfChanged());
    }

    // A removed entry goes too.
    ASSERT_TRUE(QFile::remove(system.filePath(QStringLiteral("applications/later.desktop"))));
    EXPECT_TRUE(entries.refreshIfChanged());
    EXPECT_EQ(entries.entryForName(QStringLiteral("Later App")), std::nullopt);
}

TEST(DesktopEntryIndexFoldersTest, AnApplicationsFolderMadeLaterIsRead) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("applications"));
    // A folder that does not exist yet is accepted. It counts as unchanged until it appears.
    DesktopEntryIndex entries({folder});
    EXPECT_FALSE(entries.refreshIfChanged());
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/first.desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=First\n");
    // Closing flushes the buffered text, so the refresh below finds a complete entry and not an
    // empty file.
    file.close();
    EXPECT_TRUE(entries.refreshIfChanged());
    EXPECT_TRUE(entries.entryForName(QStringLiteral("First")).has_value());
}

} // namespace
