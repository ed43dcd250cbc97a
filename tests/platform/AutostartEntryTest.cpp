/*
 * Checks how an autostart entry is written, read back as a status and removed, using real files
 * under a temporary folder. The Exec tests compare the writer's quoting and escaping with a table,
 * then pass the result through a decoder written here, so that both must agree on the original
 * path. The fixture tests put a file, a folder, a pipe or nothing at the entry's path, then look
 * at what status(), registerItem() and unregisterItem() answer and at what is left on disk. The
 * last test installs an application identity for a moment to find the standard location.
 */
#include "platform/desktop/AutostartEntry.h"

#include "platform/system/ApplicationIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads an Exec value back the way a desktop does: string escapes first, then the quoting of each
// argument, then the doubled percent signs. Independent of the writer, so a wrong order shows.
QStringList decodeExec(const QString &value) {
    // First pass, string escapes only. A backslash at the very end has nothing to escape and is
    // copied as it is.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            if (next == QLatin1Char('n'))
                unescaped += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                unescaped += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                unescaped += QLatin1Char('\r');
            else if (next == QLatin1Char('s'))
                unescaped += QLatin1Char(' ');
            else if (next == QLatin1Char('\\'))
                unescaped += QLatin1Char('\\');
            else { // not a string escape: left for the quoting rules
                // The backslash is kept as well, so that a pair such as \$ reaches the next pass
                // whole.
                unescaped += QLatin1Char('\\');
                unescaped += next;
            }
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument: "" sets this without adding a character, so
    // it still yields one empty string, while a run of spaces yields nothing.
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments += current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            inArgument = true;
            // Stops on the closing quote, which the outer loop then steps over. Spaces in here
            // belong to the argument, and a backslash gives way to the character after it, so \"
            // does not end the quoting.
            for (++i; i < unescaped.size() && unescaped[i] != QLatin1Char('"'); ++i) {
                if (unescaped[i] == QLatin1Char('\\') && i + 1 < unescaped.size())
                    ++i;
                current += unescaped[i];
            }
        } else {
            // Plain characters join whatever is already collected, so quoted and unquoted parts
            // that touch make one argument.
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments += current;
    // Percent signs come last and pairs are taken from the left, so 100%% becomes 100%. A single
    // percent sign is left alone.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Gives what follows the first line that begins with Exec=, whatever group it is in, or a null
// string when there is none. Lines such as TryExec= do not match, because the key must start the
// line.
QString execValue(const QString &contents) {
    for (const QString &line : contents.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return QString();
}

// One path at the three stages the writer takes it through: raw, quoted as an argument, then
// escaped as a string value. All are read as UTF-8.
struct ExecCase {
    const char *path;
    const char *argument; // as quoted for the command line
    const char *value;    // as written after Exec=
};

TEST(AutostartEntryExec, QuotesReservedCharactersAndDoublesPercentSigns) {
    // Quoting and string escaping both add backslashes, so they multiply: the one in a\b becomes
    // two in the argument and four in the value. A tab only makes the argument quoted, and turns
    // into \t in the value. Percent signs are doubled without causing quotes, and an empty path
    // still needs "" to be an argument at all.
    const ExecCase cases[] = {
        {"/usr/bin/kestrova", "/usr/bin/kestrova", "/usr/bin/kestrova"},
        {"/opt/My Apps/bin/kestrova", "\"/opt/My Apps/bin/kestrova\"", "\"/opt/My Apps/bin/kestrova\""},
        {"/opt/say \"hi\"/bin/k", "\"/opt/say \\\"hi\\\"/bin/k\"", "\"/opt/say \\\\\"hi\\\\\"/bin/k\""},
        {"/opt/it's/bin/k", "\"/opt/it's/bin/k\"", "\"/opt/it's/bin/k\""},
        {"/opt/100%/bin/k", "/opt/100%%/bin/k", "/opt/100%%/bin/k"},
        {"/opt/50% off/bin/k", "\"/opt/50%% off/bin/k\"", "\"/opt/50%% off/bin/k\""},
        {"/opt/%u/bin/k", "/opt/%%u/bin/k", "/opt/%%u/bin/k"},
        {"/opt/$HOME/bin/k", "\"/opt/\\$HOME/bin/k\"", "\"/opt/\\\\$HOME/bin/k\""},
        {"/opt/a\\b/bin/k", "\"/opt/a\\\\b/bin/k\"", "\"/opt/a\\\\\\\\b/bin/k\""},
        {"/opt/`x`/bin/k", "\"/opt/\\`x\\`/bin/k\"", "\"/opt/\\\\`x\\\\`/bin/k\""},
        {"/opt/a;b&c|d/bin/k", "\"/opt/a;b&c|d/bin/k\"", "\"/opt/a;b&c|d/bin/k\""},
        {"/opt/tab\there/bin/k", "\"/opt/tab\there/bin/k\"", "\"/opt/tab\\there/bin/k\""},
        {"/opt/née/bin/k", "/opt/née/bin/k", "/opt/née/bin/k"},
        {"", "\"\"", "\"\""},
    };
    for (const ExecCase &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AutostartEntry::quotedExecArgument(path), QString::fromUtf8(c.argument));
        const AutostartEntry entry(QStringLiteral("/nowhere"), QStringLiteral("app.kestrova.Kestrova"),
                                   QStringLiteral("Kestrova"), path);
        const QString value = execValue(entry.contents());
        EXPECT_EQ(value, QString::fromUtf8(c.value));
        // The round trip does not depend on the table's expected strings, so a mistake shared by
        // the table and the writer would still show here.
        EXPECT_EQ(decodeExec(value), QStringList{path});
    }
}

TEST(AutostartEntryExec, SeparatesArgumentsWithSpaces) {
    const QStringList arguments{QStringLiteral("/usr/bin/kestrova"), QStringLiteral("--hidden"),
                                QStringLiteral("a b")};
    EXPECT_EQ(AutostartEntry::execCommandLine(arguments),
              QStringLiteral("/usr/bin/kestrova --hidden \"a b\""));
    // Quoting is applied to each argument before the joined line is escaped, the reverse of the
    // order in which decodeExec undoes them.
    EXPECT_EQ(decodeExec(AutostartEntry::escapedStringValue(AutostartEntry::execCommandLine(arguments))),
              arguments);
}

// Gives each test its own temporary root, removed with the fixture. The autostart folder does not
// exist at first: a test creates it, or registerItem() has to.
class AutostartEntryTest : public ::testing::Test {
protected:
    QString folder() const { return root.filePath(QStringLiteral("config/autostart")); }
    AutostartEntry entry(const QString &executable = QStringLiteral("/usr/bin/kestrova")) const {
        return AutostartEntry(folder(), QStringLiteral("app.kestrova.Kestrova"), QStringLiteral("Kestrova"),
                              executable);
    }
    QString path() const { return folder() + QStringLiteral("/app.kestrova.Kestrova.desktop"); }
    // A failed assertion in here returns from this helper only, and the calling test goes on. The
    // file is flushed and closed when it goes out of scope.
    void writeEntry(const QByteArray &contents) {
        QDir().mkpath(folder());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Hidden names are listed too, so a leftover temporary file whose name starts with a dot would
    // be seen.
    QStringList folderContents() const {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
};

TEST_F(AutostartEntryTest, StatusFollowsTheEntryOnDisk) {
    struct Case {
        const char *name;
        const char *contents; // nullptr: no file
        LoginItemStatus status;
    };
    // Either Hidden=true or the GNOME key set to false means requiresApproval, but only within the
    // [Desktop Entry] group. The explicit row has no Exec line and still counts as enabled.
    const Case cases[] = {
        {"no entry", nullptr, LoginItemStatus::notRegistered},
        {"plain entry", "[Desktop Entry]\nType=Application\nExec=/usr/bin/kestrova\n",
         LoginItemStatus::enabled},
        {"hidden", "[Desktop Entry]\nExec=/usr/bin/kestrova\nHidden=true\n",
         LoginItemStatus::requiresApproval},
        {"turned off in the desktop's settings",
         "[Desktop Entry]\nExec=/usr/bin/kestrova\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::requiresApproval},
        {"turned on explicitly", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n",
         LoginItemStatus::enabled},
        {"hidden only in another group", "[Desktop Entry]\nExec=k\n[Desktop Action x]\nHidden=true\n",
         LoginItemStatus::enabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so no row sees the contents of the one before.
        QFile::remove(path());
        if (c.contents)
            writeEntry(c.contents);
        EXPECT_EQ(loginItemStatusName(entry().status()), loginItemStatusName(c.status));
    }
}

TEST_F(AutostartEntryTest, WithoutAPlaceForTheEntryNothingIsFound) {
    const AutostartEntry noFolder(QString(), QStringLiteral("app.kestrova.Kestrova"), QStringLiteral("K"),
                                  QStringLiteral("/usr/bin/k"));
    const AutostartEntry noIdentifier(folder(), QString(), QStringLiteral("K"), QStringLiteral("/usr/bin/k"));
    // Joined to the folder, this identifier would name config/evil.desktop, one level above
    // autostart; the last check looks for exactly that file.
    const AutostartEntry escapingIdentifier(folder(), QStringLiteral("../evil"), QStringLiteral("K"),
                                            QStringLiteral("/usr/bin/k"));
    for (const AutostartEntry *e : {&noFolder, &noIdentifier, &escapingIdentifier}) {
        EXPECT_EQ(e->status(), LoginItemStatus::notFound);
        QString error;
        EXPECT_FALSE(const_cast<AutostartEntry *>(e)->registerItem(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("config/evil.desktop"))));
}

// A folder bearing the entry's name makes unregisterItem() fail, whereas a missing entry counts as
// success.
TEST_F(AutostartEntryTest, AFolderInTheEntrysPlaceIsNotFoundAndLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(path()));
    AutostartEntry e = entry();
    EXPECT_EQ(e.status(), LoginItemStatus::notFound);
    QString error;
    EXPECT_FALSE(e.registerItem(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(e.unregisterItem());
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(AutostartEntryTest, AnUnreadableEntryIsNotFound) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any file";
    writeEntry("[Desktop Entry]\nExec=k\n");
    // Leaves the owner no read permission. The file is still there, so the answer must be notFound
    // and not notRegistered.
    QFile::setPermissions(path(), QFileDevice::WriteOwner);
    EXPECT_EQ(entry().status(), LoginItemStatus::notFound);
}

TEST_F(AutostartEntryTest, AnEntryThatIsNotARegularFileIsNotFoundWithoutWaiting) {
    // A named pipe nobody writes to would block a plain open for good.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_EQ(entry().status(), LoginItemStatus::notFound);
    // The pipe has to go before a folder can take the same name.
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_EQ(entry().status(), LoginItemStatus::notFound);
}

TEST_F(AutostartEntryTest, RegisteringWritesAReadableEntryAtomicallyWhateverTheUmask) {
    // The two extremes: 077 would cut a new file down to 0600, and 0 would leave one created as
    // 0666 writable by everybody. The entry must end up as 0644 under both.
    for (const mode_t mask : {mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        QFile::remove(path());
        const mode_t previous = ::umask(mask);
        AutostartEntry e = entry(QStringLiteral("/opt/My Apps/bin/kestrova"));
        QString error;
        // The result is kept and asserted only after the umask is restored, since the mask belongs
        // to the whole process and a failed assertion would leave the test early.
        const bool registered = e.registerItem(&error);
        ::umask(previous);
        ASSERT_TRUE(registered) << error.toStdString();

        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
        // The mask keeps the permission, set-id and sticky bits and drops the file type that
        // st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, mode_t(0644));
        // Nothing but the entry: no temporary file left behind.
        EXPECT_EQ(folderContents(), QStringList{QStringLiteral("app.kestrova.Kestrova.desktop")});

        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(contents.startsWith(QLatin1String("[Desktop Entry]\n")));
        EXPECT_TRUE(contents.contains(QLatin1String("\nType=Application\n")));
        EXPECT_TRUE(contents.contains(QLatin1String("\nName=Kestrova\n")));
        EXPECT_EQ(decodeExec(execValue(contents)), QStringList{QStringLiteral("/opt/My Apps/bin/kestrova")});
        EXPECT_EQ(e.status(), LoginItemStatus::enabled);
    }
}

TEST_F(AutostartEntryTest, RegisteringReplacesAnEntryTurnedOffOrPointingElsewhere) {
    writeEntry("[Desktop Entry]\nExec=/old/place/bin/kestrova\nHidden=true\n");
    // Starts the old entry at 0600, so the 0644 expected below shows that its mode is not carried
    // over.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AutostartEntry e = entry();
    ASSERT_EQ(e.status(), LoginItemStatus::requiresApproval);

    ASSERT_TRUE(e.registerItem());
    EXPECT_EQ(e.status(), LoginItemStatus::enabled);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(file.readAll());
    EXPECT_EQ(execValue(contents), QStringLiteral("/usr/bin/kestrova"));
    EXPECT_FALSE(contents.contains(QLatin1String("Hidden")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0644));
}

TEST_F(AutostartEntryTest, AFailedWriteReportsWhyAndLeavesNoEntry) {
    // A file where the folder should be.
    QDir().mkpath(root.filePath(QStringLiteral("config")));
    // An ordinary file now holds the name autostart, so the folder cannot be created beneath
    // config.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AutostartEntry e = entry();
    QString error;
    EXPECT_FALSE(e.registerItem(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo(folder()).isDir());
}

TEST_F(AutostartEntryTest, AnExecutableWhosePathHoldsAnEqualsSignIsRefused) {
    AutostartEntry e = entry(QStringLiteral("/opt/a=b/bin/kestrova"));
    QString error;
    EXPECT_FALSE(e.registerItem(&error));
    // The message has to show the offending character, and the status below confirms that nothing
    // was written.
    EXPECT_TRUE(error.contains(QLatin1Char('=')));
    EXPECT_EQ(e.status(), LoginItemStatus::notRegistered);
}

TEST_F(AutostartEntryTest, UnregisteringRemovesOnlyTheEntry) {
    AutostartEntry e = entry();
    EXPECT_TRUE(e.unregisterItem()) << "nothing to remove is success";
    ASSERT_TRUE(e.registerItem());
    // Created after registering because registerItem() is what makes the folder here.
    QFile other(folder() + QStringLiteral("/other.desktop"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    EXPECT_TRUE(e.unregisterItem());
    EXPECT_EQ(e.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(folderContents(), QStringList{QStringLiteral("other.desktop")});
}

TEST(AutostartEntryStandard, LivesInTheUsersAutostartFolderUnderTheApplicationsIdentifier) {
    // The identity is shared by the process, so it is put back as soon as the entry is built and
    // before any assertion can end the test.
    const ApplicationIdentity previous = ApplicationIdentity::current();
    ApplicationIdentity::install(
        {QStringLiteral("app.kestrova.Kestrova"), QStringLiteral("Kestrova"), QStringLiteral("1.0")});
    const AutostartEntry e = AutostartEntry::forCurrentApplication(QStringLiteral("/usr/bin/kestrova"));
    ApplicationIdentity::install(previous);

    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The test needs XDG_CONFIG_HOME set in its environment, and fails here if it is not.
    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(e.filePath(), QDir(config).filePath(QStringLiteral("autostart/app.kestrova.Kestrova.desktop")));
}

} // namespace
