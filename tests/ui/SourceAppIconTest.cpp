/*
 * Looks up icons by application name and checks which source each one comes from: a desktop
 * entry's icon, the file manager icon, the application's own window icon or the generic fallback.
 * The fixture writes desktop entries, a small theme and one-colour PNGs into temporary folders,
 * then points Qt's process-wide theme and window icon at them. The coloured sources are told apart
 * by one pixel at the centre, while the generic icon is compared as a whole picture. The tests
 * build their index and provider after this set-up.
 */
#include "ui/SourceAppIcon.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QRgb redIcon = qRgb(255, 0, 0);
const QRgb blueIcon = qRgb(0, 0, 255);
const QRgb greenIcon = qRgb(0, 255, 0);
const QRgb magenta = qRgb(255, 0, 255);
const QRgb yellowIcon = qRgb(255, 255, 0);

QRgb centreOf(const QIcon &icon) {
    const QImage image = icon.pixmap(16).toImage();
    // The OR binds tighter than the conditional, so it makes only a real pixel opaque. An icon
    // without a picture gives 0, which equals none of the colours above because their alpha is
    // 0xFF.
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000;
}

// Two null images also compare equal, so the table test asserts separately that neither icon is
// null.
bool sameImage(const QIcon &a, const QIcon &b) {
    return a.pixmap(16).toImage() == b.pixmap(16).toImage();
}

// A few installed applications and a small icon theme, in temporary folders.
class SourceAppIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything changes: these settings belong to the whole process and outlive
        // the fixture.
        m_previousSearchPaths = QIcon::themeSearchPaths();
        m_previousTheme = QIcon::themeName();
        m_previousWindowIcon = QGuiApplication::windowIcon();

        const QString apps = data.filePath(QStringLiteral("applications"));
        writeEntry(apps, QStringLiteral("org.example.Editor.desktop"), "Text Editor", "Icon=test-editor\n");
        // Name, file id and StartupWMClass all differ, so gnome-terminal can match by the class
        // alone, and only if letter case is ignored.
        writeEntry(apps, QStringLiteral("terminal.desktop"), "Terminal",
                   "Icon=test-terminal\nStartupWMClass=Gnome-terminal\n");
        writeEntry(apps, QStringLiteral("absolute.desktop"), "Absolute",
                   QStringLiteral("Icon=%1\n")
                       .arg(writePng(data.filePath(QStringLiteral("green.png")), greenIcon))
                       .toUtf8());
        writeEntry(apps, QStringLiteral("missing.desktop"), "Missing Icon", "Icon=no-such-icon\n");
        writeEntry(apps, QStringLiteral("relative.desktop"), "Relative Path",
                   "Icon=../icons/kestrova-test/16x16/apps/test-editor\n");
        // Safari is also an example name that would otherwise get the yellow window icon; the blue
        // one shows that an installed entry goes first.
        writeEntry(apps, QStringLiteral("safari.desktop"), "Safari", "Icon=test-terminal\n");

        const QString theme = icons.filePath(QStringLiteral("kestrova-test"));
        // QImage::save creates no folders, so this one has to exist before the PNGs are written.
        QDir().mkpath(theme + QStringLiteral("/16x16/apps"));
        QFile index(theme + QStringLiteral("/index.theme"));
        // A failure here ends SetUp and skips the test body, yet TearDown still runs, so the old
        // settings must be saved by now.
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // Only folders listed under Directories are searched, and each needs its own section. Size
        // 16 fits the 16 pixel pixmaps the helpers ask for.
        index.write("[Icon Theme]\nName=Kestrova Test\nDirectories=16x16/apps\n\n"
                    "[16x16/apps]\nSize=16\nType=Fixed\n");
        index.close();
        writePng(theme + QStringLiteral("/16x16/apps/test-editor.png"), redIcon);
        writePng(theme + QStringLiteral("/16x16/apps/test-terminal.png"), blueIcon);
        writePng(theme + QStringLiteral("/16x16/apps/system-file-manager.png"), magenta);
        // The search path is the parent of the theme's folder; the theme name then picks the
        // folder within it.
        QIcon::setThemeSearchPaths({icons.path()});
        QIcon::setThemeName(QStringLiteral("kestrova-test"));

        QPixmap own(16, 16);
        own.fill(QColor(yellowIcon));
        QGuiApplication::setWindowIcon(QIcon(own));
    }
    void TearDown() override {
        // Later tests in the same process would otherwise look for icons in a folder that is
        // deleted with the fixture.
        QIcon::setThemeSearchPaths(m_previousSearchPaths);
        QIcon::setThemeName(m_previousTheme);
        QGuiApplication::setWindowIcon(m_previousWindowIcon);
    }

    // ASSERT_TRUE needs a void function and ends only this helper, not its caller. The extra text
    // goes straight into the Desktop Entry group, so it has to consist of whole lines.
    static void writeEntry(const QString &folder, const QString &file, const char *name,
                           const QByteArray &extra) {
        QDir().mkpath(folder);
        QFile entry(folder + QLatin1Char('/') + file);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\n" + extra);
    }
    static QString writePng(const QString &path, QRgb color) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        image.save(path, "PNG");
        return path;
    }

    // Each test gets a fresh fixture and so fresh folders, which lets a test add or delete files
    // without disturbing the others.
    QTemporaryDir data;
    QTemporaryDir icons;
    QStringList m_previousSearchPaths;
    QString m_previousTheme;
    QIcon m_previousWindowIcon;
};

enum class Expect { themeRed, themeBlue, fileGreen, fileManager, own, generic };

TEST_F(SourceAppIconTest, LooksNamesUpInTheInstalledEntriesOnly) {
    DesktopEntryIndex index({data.filePath(QStringLiteral("applications"))});
    SourceAppIconProvider provider(index);
    const struct {
        const char *name;
        Expect expected;
    } cases[] = {
        {"Text Editor", Expect::themeRed},
        {"text editor", Expect::themeRed},        // names compare without letter case
        {"org.example.Editor", Expect::themeRed}, // the file id
        {"gnome-terminal", Expect::themeBlue},    // StartupWMClass
        {"Absolute", Expect::fileGreen},          // an absolute Icon= path the entry installs
        {"Missing Icon", Expect::generic},        // the theme has no such icon
        {"Relative Path", Expect::generic},       // a relative path is no icon name
        {"Finder", Expect::fileManager},
        {"finder", Expect::fileManager},
        {"FINDER", Expect::fileManager},
        {"", Expect::generic},
        {"Unknown App", Expect::generic},
        {"../applications/org.example.Editor", Expect::generic}, // never a path
        {"../../../usr/share/applications/org.example.Editor.desktop", Expect::generic},
        {"/usr/share/applications/terminal.desktop", Expect::generic},
        // The first-run example cards, under their names and those earlier versions gave them:
        // their installed application when there is one, else the application's own icon; only
        // the exact spelling counts.
        {"Safari", Expect::themeBlue},
        {"Notes", Expect::own},
        {"Web Browser", Expect::own},
        {"Color Picker", Expect::own},
        {"Digital Color Meter", Expect::own},
        {"TextEdit", Expect::own},
        {"notes", Expect::generic},
        {"color picker", Expect::generic},
    };
    const QIcon generic = SourceAppIconProvider::genericWindowIcon();
    ASSERT_FALSE(generic.isNull());
    for (const auto &c : cases) {
        const QIcon icon = provider.icon(QString::fromUtf8(c.name));
        ASSERT_FALSE(icon.isNull()) << c.name;
        switch (c.expected) {
        case Expect::themeRed:
            EXPECT_EQ(centreOf(icon), redIcon) << c.name;
            break;
        case Expect::themeBlue:
            EXPECT_EQ(centreOf(icon), blueIcon) << c.name;
            break;
        case Expect::fileGreen:
            EXPECT_EQ(centreOf(icon), greenIcon) << c.name;
            break;
        case Expect::fileManager:
            EXPECT_EQ(centreOf(icon), magenta) << c.name;
            break;
        case Expect::own:
            EXPECT_EQ(centreOf(icon), yellowIcon) << c.name;
            break;
        case Expect::generic:
            EXPECT_TRUE(sameImage(icon, generic)) << c.name;
            break;
        }
    }
}

TEST_F(SourceAppIconTest, KeepsEachNamesIconUntilTheCacheIsCleared) {
    DesktopEntryIndex index({data.filePath(QStringLiteral("applications"))});
    SourceAppIconProvider provider(index);
    const qint64 first = provider.icon(QStringLiteral("Text Editor")).cacheKey();
    EXPECT_EQ(provider.icon(QStringLiteral("Text Editor")).cacheKey(), first);

    // Without its own icon the example names fall back to the generic one; a cleared cache sees it.
    EXPECT_EQ(centreOf(provider.icon(QStringLiteral("Notes"))), yellowIcon);
    QGuiApplication::setWindowIcon(QIcon());
    EXPECT_EQ(centreOf(provider.icon(QStringLiteral("Notes"))), yellowIcon) << "still the cached icon";
    provider.clearCache();
    EXPECT_TRUE(
        sameImage(provider.icon(QStringLiteral("Notes")), SourceAppIconProvider::genericWindowIcon()));
}

TEST_F(SourceAppIconTest, WithoutAFileManagerIconFinderGetsTheGenericIcon) {
    QFile::remove(icons.filePath(QStringLiteral("kestrova-test/16x16/apps/system-file-manager.png")));
    QIcon::setThemeName(QString());
    QIcon::setThemeName(QStringLiteral("kestrova-test")); // reread the theme
    DesktopEntryIndex index({data.filePath(QStringLiteral("applications"))});
    SourceAppIconProvider provider(index);
    EXPECT_TRUE(
        sameImage(provider.icon(QStringLiteral("Finder")), SourceAppIconProvider::genericWindowIcon()));
}

TEST_F(SourceAppIconTest, AnApplicationInstalledMeanwhileGetsItsIconOnceTheMissIsOver) {
    DesktopEntryIndex index({data.filePath(QStringLiteral("applications"))});
    // Declared before the provider, which reads the time through this pointer, so that it is
    // destroyed after it.
    FakeClock clock;
    SourceAppIconProvider provider(index, &clock);
    const QIcon generic = SourceAppIconProvider::genericWindowIcon();
    EXPECT_TRUE(sameImage(provider.icon(QStringLiteral("Later App")), generic));

    // The index exists already, so the later hit needs a lookup that notices files added since.
    writeEntry(data.filePath(QStringLiteral("applications")), QStringLiteral("later.desktop"), "Later App",
               "Icon=test-editor\n");
    // A miss counts until the full delay has passed: one second short of it the generic icon still
    // comes back, and at exactly the delay the name is looked up again.
    clock.advance(SourceAppIconProvider::missRetryDelay - std::chrono::seconds(1));
    EXPECT_TRUE(sameImage(provider.icon(QStringLiteral("Later App")), generic)) << "the miss is remembered";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(centreOf(provider.icon(QStringLiteral("Later App"))), redIcon);

    // Found, it stays, also after the application goes.
    ASSERT_TRUE(QFile::remove(data.filePath(QStringLiteral("applications/later.desktop"))));
    // Twice the delay would have ended any miss, so the red icon shows that a hit has no such time
    // limit.
    clock.advance(SourceAppIconProvider::missRetryDelay * 2);
    EXPECT_EQ(centreOf(provider.icon(QStringLiteral("Later App"))), redIcon);
}

} // namespace
