// The sidebar's decisions: the application icon cache, the counts asked of the store, the order
// of applications, the selection keys, the badge, and the collection actions.

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/desktop/DesktopAppIconLookup.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/store/ModelContext.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/DashboardSelectionKey.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarHistoryCounts.h"
#include "sidebar/SidebarNavigation.h"
#include "sidebar/SidebarRowAppearance.h"
#include "support/AttachedSync.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"
#include "ui/DragDropManager.h"
#include "ui/ThemePalette.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Copies of one QIcon share a cacheKey, while each call here makes a new pixmap and so a new key,
// even for a colour used before. The tests rely on this to tell which icon came back.
QIcon coloured(const QColor &colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The lookup is backed by the installed hash, so a test installs or removes an application by
// changing that hash. The cache's lambdas capture this and the cache is given the clock, so the
// members they use stand before it, and the fixture must stay where it was built.
struct IconCacheFixture {
    FakeClock clock;
    // One entry for each call of the lookup, in order. A name that is answered from the cache adds
    // nothing here.
    QStringList asked;
    QHash<QString, QIcon> installed;
    QIcon own = coloured(Qt::blue);
    AppIconCache cache{[this](const QString &name) -> std::optional<QIcon> {
                           // Recorded before the answer is known, so misses are counted as well as
                           // finds.
                           asked << name;
                           if (installed.contains(name))
                               return installed.value(name);
                           return std::nullopt;
                       },
                       [this] { return own; }, clock};
};

} // namespace

TEST(AppIconCacheTest, HitMissExpiryAndExampleNames) {
    IconCacheFixture f;
    f.installed.insert(QStringLiteral("Files"), coloured(Qt::red));

    // Hit: the second ask looks nothing up.
    ASSERT_TRUE(f.cache.icon(QStringLiteral("Files")));
    EXPECT_TRUE(f.cache.icon(QStringLiteral("Files")));
    // Two calls but one entry: the second answer came from the cache.
    EXPECT_EQ(f.asked, QStringList{QStringLiteral("Files")});

    // Miss: remembered for 60 s, then asked again and found once installed.
    f.asked.clear();
    EXPECT_FALSE(f.cache.icon(QStringLiteral("Editor")));
    // One second short of the limit, the remembered miss still answers, so the lookup has been
    // asked once.
    f.clock.advance(59s);
    EXPECT_FALSE(f.cache.icon(QStringLiteral("Editor")));
    EXPECT_EQ(f.asked.size(), 1);
    // The cache is told nothing of this. It can learn of the new icon only by asking the lookup
    // again.
    f.installed.insert(QStringLiteral("Editor"), coloured(Qt::green));
    // 59 s + 1 s = 60 s, so the miss ends at exactly 60 s and not just after it. The ask at 59 s
    // must not have renewed it, or the name would stay missing until 119 s.
    f.clock.advance(1s);
    EXPECT_TRUE(f.cache.icon(QStringLiteral("Editor")));
    // Finding the icon also takes the name off the list of misses.
    EXPECT_FALSE(f.cache.isMissing(QStringLiteral("Editor")));
    // One ask at 0 s and one at 60 s.
    EXPECT_EQ(f.asked.size(), 2);

    // A found icon stays after the application goes.
    f.installed.clear();
    // The lookup would now answer nothing, so this icon can come only from the cache.
    EXPECT_TRUE(f.cache.icon(QStringLiteral("Files")));

    // Example names (exact case) get this application's icon; others do not.
    const auto safari = f.cache.icon(QStringLiteral("Safari"));
    ASSERT_TRUE(safari);
    // QIcon has no equality operator; the same cacheKey shows that this is the very icon the
    // fixture supplied.
    EXPECT_EQ(safari->cacheKey(), f.own.cacheKey());
    EXPECT_FALSE(f.cache.icon(QStringLiteral("safari")));
    // Keys are exact: a trailing blank is another name.
    EXPECT_TRUE(f.cache.isCached(QStringLiteral("Safari")));
    EXPECT_FALSE(f.cache.isCached(QStringLiteral("Safari ")));
}

TEST(AppIconCacheTest, InstalledExampleApplicationShowsItsOwnIcon) {
    IconCacheFixture f;
    const QIcon notes = coloured(Qt::yellow);
    f.installed.insert(QStringLiteral("Notes"), notes);
    EXPECT_EQ(f.cache.icon(QStringLiteral("Notes"))->cacheKey(), notes.cacheKey());
}

// Two folders each hold an entry named "Writer", one with an icon file and one with a theme name.
// The two recording callbacks then show which entry was used and whether the disk was asked about
// a path.
TEST(DesktopAppIconLookupTest, FolderOrderAndNamesNeverReachTheFileSystem) {
    QTemporaryDir home, system;
    // The file closes when the lambda returns, so its text is on disk before the index reads it.
    // ASSERT_TRUE leaves only the lambda when it fails; the test itself goes on.
    auto write = [](const QString &folder, const QString &file, const QString &name, const QString &icon) {
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[de]=Notizen\nIcon=%2\n")
                    .arg(name, icon)
                    .toUtf8());
    };
    const QString homeApps = home.filePath(QStringLiteral("applications"));
    const QString systemApps = system.filePath(QStringLiteral("applications"));
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    // The picture must really exist, since the probe below answers with QFile::exists.
    ASSERT_TRUE(png.save(home.filePath(QStringLiteral("mine.png"))));
    write(homeApps, QStringLiteral("mine.desktop"), QStringLiteral("Writer"),
          home.filePath(QStringLiteral("mine.png")));
    write(systemApps, QStringLiteral("other.desktop"), QStringLiteral("Writer"),
          QStringLiteral("theme-writer"));
    // The order of this list is the order of precedence: the home folder goes before the system
    // folder.
    DesktopEntryIndex index({homeApps, systemApps});

    QStringList probed, themed;
    // The first callback answers whether a path exists, the second supplies an icon for a theme
    // name. Each records what it was asked.
    DesktopAppIconLookup lookup(
        index,
        [&](const QString &path) {
            probed << path;
            return QFile::exists(path);
        },
        [&](const QString &name) {
            themed << name;
            return coloured(Qt::gray);
        });

    // The earlier folder's entry wins: its own icon file is the only path looked at.
    EXPECT_TRUE(lookup.icon(QStringLiteral("Writer")));
    EXPECT_EQ(probed, QStringList{home.filePath(QStringLiteral("mine.png"))});
    // The system entry names a theme icon, so an empty list shows that it was not used.
    EXPECT_TRUE(themed.isEmpty());

    // Names shaped like paths are only compared: nothing is probed, nothing found.
    probed.clear();
    // The list holds a climbing path, an absolute path, a relative one, a bare parent folder and a
    // null name. None of them is the name of an entry, so each must come back empty.
    for (const QString &name : {QStringLiteral("../../etc/passwd"), QStringLiteral("/usr/share/icons/a.png"),
                                QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        EXPECT_FALSE(lookup.icon(name)) << name.toStdString();
    }
    EXPECT_TRUE(probed.isEmpty());
}

// Here the cache stands on the real lookup and index, with only the clock and the theme faked. It
// shows that the whole chain notices a new entry, which a cache test with a fake lookup cannot.
TEST(AppIconCacheTest, AnApplicationInstalledWhileRunningIsFoundWhenTheMissMemoryEnds) {
    QTemporaryDir data;
    const QString apps = data.filePath(QStringLiteral("applications"));
    QDir().mkpath(apps);
    // The index is built while the folder is still empty, so finding "Drawing" later needs a fresh
    // read of the folder.
    DesktopEntryIndex index({apps});
    // The entry written below names its icon without a path, so the theme function is the one to
    // supply it and the file check can be left empty.
    DesktopAppIconLookup lookup(index, {}, [](const QString &) { return coloured(Qt::gray); });
    FakeClock clock;
    AppIconCache cache([&](const QString &name) { return lookup.icon(name); }, [] { return QIcon(); }, clock);
    EXPECT_FALSE(cache.icon(QStringLiteral("Drawing")));

    QFile entry(apps + QStringLiteral("/drawing.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Drawing\nIcon=drawing\n");
    // Closing writes out the buffered text; without it a reader could find an empty or partial
    // entry.
    entry.close();
    // The clock has not moved since the first miss, so that miss still answers although the file
    // now exists.
    EXPECT_FALSE(cache.icon(QStringLiteral("Drawing"))) << "within the minute";
    // Advancing by exactly the delay is enough, as the miss is over once the full delay has
    // passed.
    clock.advance(AppIconCache::missRetryDelay);
    EXPECT_TRUE(cache.icon(QStringLiteral("Drawing"))) << "the entries are read again, not only at start";
}

namespace {

// Builds items straight in a test store. The context is a reference into the store, so the store
// has to be declared before it.
struct CountsFixture {
    TestStore store;
    ModelContext &context = store.context();
    qint64 time = 0;

    // The application is optional because no value and an empty string are different inputs, and
    // the counts must treat both as no application. The item is inserted but not saved, so callers
    // choose when to save.
    ItemPtr add(const QString &type, const std::optional<QString> &app, bool pinned = false) {
        // Raised before use, so the first item is "x1" at testTime(1), and no two items of a
        // fixture share a text or a time.
        ++time;
        ItemPtr item = makeTextItem(QStringLiteral("x%1").arg(time), testTime(time), type);
        item->setSourceApp(app);
        item->setPinned(pinned);
        context.insert(item);
        return item;
    }
};

} // namespace

TEST(SidebarHistoryCountsTest, GroupedCountsOverLiveItems) {
    CountsFixture f;
    auto red = CategoryDefinition::create(QStringLiteral("Red"), QStringLiteral("#FF0000"), false);
    auto twin = CategoryDefinition::create(QStringLiteral("Twin"), QStringLiteral("#00FF00"), false);
    twin->setId(red->id()); // two collections with one id count an item once
    f.context.insert(red);
    f.context.insert(twin);
    // Red twice and a twin with red's id: three memberships that must add up to one in the
    // collection count.
    f.add(QStringLiteral("text"), QStringLiteral("Editor"), true)->setCategories({red, red, twin});
    f.add(QStringLiteral("link"), QStringLiteral(" Editor"));
    f.add(QStringLiteral("Text"), QString());                   // capitalised type: All only; empty app
    f.add(QStringLiteral("code"), QStringLiteral(" \t\u00a0")); // only blanks: no application
    f.add(QStringLiteral("text"), QStringLiteral("\n"));        // a line break is not blank
    f.add(QStringLiteral("text"), std::nullopt);
    ItemPtr gone = f.add(QStringLiteral("text"), QStringLiteral("Gone"), true);
    gone->setCategories({red});
    // Any deletion date takes the item out. It is pinned, in red and has an application of its
    // own, so it would show up in four of the counts below if it were let in.
    gone->setDeletedAt(testTime(100));
    // save() hands back an error when it fails, so false here means the save went through.
    ASSERT_FALSE(f.context.save());

    auto counts = SidebarHistoryCounts::fetch(f.context);
    ASSERT_TRUE(counts);
    // Seven items were added and one is deleted, which leaves six.
    EXPECT_EQ(counts->total, 6);
    EXPECT_EQ(counts->pinned, 1);
    // The three are those from "Editor", from the line break and without an application. "Text" is
    // counted under its own key, as types are compared exactly.
    EXPECT_EQ(counts->types.value(QStringLiteral("text")), 3);
    EXPECT_EQ(counts->types.value(QStringLiteral("Text")), 1);
    EXPECT_EQ(counts->types.value(QStringLiteral("link")), 1);
    // The whole hash is compared, so this also proves what is absent: no entry for the empty name,
    // the blanks or the missing value. Names are not trimmed, which keeps "Editor" and " Editor"
    // apart.
    EXPECT_EQ(counts->apps,
              (QHash<QString, qint64>{
                  {QStringLiteral("Editor"), 1}, {QStringLiteral(" Editor"), 1}, {QStringLiteral("\n"), 1}}));
    EXPECT_EQ(counts->collections.value(red->id()), 1);

    // Unsaved changes take part: a pending deletion and a pending membership.
    f.context.setAutosaveEnabled(false);
    auto blue = CategoryDefinition::create(QStringLiteral("Blue"), QStringLiteral("#0000FF"), false);
    f.context.insert(blue);
    // With autosave off, this item and its collection exist only in the context, so a count read
    // from saved rows alone would miss them.
    ItemPtr fresh = f.add(QStringLiteral("image"), QStringLiteral("Viewer"));
    fresh->setCategories({blue});
    counts = SidebarHistoryCounts::fetch(f.context);
    ASSERT_TRUE(counts);
    // The six live items from before plus the unsaved one.
    EXPECT_EQ(counts->total, 7);
    EXPECT_EQ(counts->apps.value(QStringLiteral("Viewer")), 1);
    EXPECT_EQ(counts->collections.value(blue->id()), 1);
}

TEST(SidebarHistoryCountsTest, ApplicationOrderIsByCodePoint) {
    // Filled by hand, without a store. The hash has no order of its own, so the order seen below
    // is the work of applicationNames().
    SidebarHistoryCounts counts;
    // U+1F600 is outside the BMP: by UTF-16 units it would sort before U+FF21, by code point after.
    for (const QString &name : {QStringLiteral("zed"), QStringLiteral("Zed"), QStringLiteral("apple"),
                                QStringLiteral("Banana"), QString::fromUcs4(U"\U0001F600 Smile"),
                                QString::fromUcs4(U"\uFF21 Wide"), QStringLiteral("\u00e9t\u00e9")})
        counts.apps.insert(name, 1);
    // By first character: B is U+0042, Z U+005A, a U+0061, z U+007A, é U+00E9. Capitals therefore
    // go before small letters and é after z, which an order by language would not give.
    EXPECT_EQ(counts.applicationNames(),
              (QStringList{QStringLiteral("Banana"), QStringLiteral("Zed"), QStringLiteral("apple"),
                           QStringLiteral("zed"), QStringLiteral("\u00e9t\u00e9"),
                           QString::fromUcs4(U"\uFF21 Wide"), QString::fromUcs4(U"\U0001F600 Smile")}));
    // Canonically equivalent texts compare equal: "e" with a combining acute is the letter é, so
    // the letters after it decide.
    SidebarHistoryCounts composed;
    for (const QString &name : {QStringLiteral("e\u0301b"), QStringLiteral("\u00e9a")})
        composed.apps.insert(name, 1);
    // Compared as raw code points, "e" (U+0065) would put the decomposed name first. With both
    // forms equal, "a" goes before "b" and the order turns round.
    EXPECT_EQ(composed.applicationNames(),
              (QStringList{QStringLiteral("\u00e9a"), QStringLiteral("e\u0301b")}));
}

TEST(SidebarNavigationTest, SelectionKeysParseAndPrint) {
    using Kind = DashboardSelectionKey::Kind;
    struct Case {
        const char *text;
        Kind kind;
        const char *name;
        std::optional<StorageContentType> type;
    };
    // Prefixes and known names are matched exactly, so "smart_links" and "smart_Code" keep their
    // names but have no content type. Only the first prefix is taken off: "app_col_X" is the
    // application "col_X". A bare "col_" is still a collection, with an empty name.
    const Case cases[] = {
        {"smart_All", Kind::smartCategory, "All", std::nullopt},
        {"smart_Codes", Kind::smartCategory, "Codes", StorageContentType::code},
        {"smart_Code", Kind::smartCategory, "Code", std::nullopt},
        {"smart_links", Kind::smartCategory, "links", std::nullopt},
        {"sys_Pinned", Kind::pinned, "", std::nullopt},
        {"sys_Settings", Kind::settings, "", std::nullopt},
        {"sys_pinned", Kind::other, "", std::nullopt},
        {"app_col_X", Kind::application, "col_X", std::nullopt},
        {"col_", Kind::collection, "", std::nullopt},
        {"col_Work_2", Kind::collection, "Work_2", std::nullopt},
        {"All", Kind::other, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const DashboardSelectionKey key(QString::fromUtf8(c.text));
        // The text comes back unchanged for unknown keys too, so parsing loses nothing.
        EXPECT_EQ(key.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(key.kind(), c.kind);
        EXPECT_EQ(key.name(), QString::fromUtf8(c.name));
        EXPECT_EQ(key.contentType(), c.type);
    }

    // Checked in both directions, from type to key and back, so the two mappings cannot drift
    // apart.
    const std::pair<StorageContentType, const char *> typeKeys[] = {
        {StorageContentType::text, "smart_Text"},  {StorageContentType::link, "smart_Links"},
        {StorageContentType::code, "smart_Codes"}, {StorageContentType::image, "smart_Images"},
        {StorageContentType::file, "smart_Files"}, {StorageContentType::color, "smart_Colors"},
    };
    for (const auto &[type, text] : typeKeys) {
        EXPECT_EQ(DashboardSelectionKey::contentType(type).text(), QString::fromUtf8(text));
        EXPECT_EQ(DashboardSelectionKey(QString::fromUtf8(text)).contentType(), type) << text;
    }
    // The initial key is "All" and not "smart_All". Normalisation, tested below, turns the first
    // into the second.
    EXPECT_EQ(DashboardSelectionKey::initial().text(), QStringLiteral("All"));
    EXPECT_EQ(DashboardSelectionKey::allItems().text(), QStringLiteral("smart_All"));
    EXPECT_EQ(DashboardSelectionKey::pinned().text(), QStringLiteral("sys_Pinned"));
    EXPECT_EQ(DashboardSelectionKey::settings().text(), QStringLiteral("sys_Settings"));
    EXPECT_EQ(DashboardSelectionKey::collection(QStringLiteral("Work")).text(), QStringLiteral("col_Work"));
}

TEST(SidebarNavigationTest, KeyNormalisation) {
    // Only "All" and the empty key are rewritten. A smart key with an unknown name passes through
    // unchanged.
    const struct {
        const char *key;
        const char *expected;
    } cases[] = {
        {"All", "smart_All"},     {"", "smart_All"},          {"smart_Nothing", "smart_Nothing"},
        {"col_Work", "col_Work"}, {"app_col_X", "app_col_X"}, {"sys_Settings", "sys_Settings"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SidebarNavigation::normalized(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected))
            << c.key;
    // The leading blank stays in the key, in line with the counts, which hold " Mail" and "Mail"
    // as two applications.
    EXPECT_EQ(DashboardSelectionKey::application(QStringLiteral(" Mail")).text(),
              QStringLiteral("app_ Mail"));
    // The prefix keeps an application and a collection of the same name from being selected
    // together.
    EXPECT_NE(DashboardSelectionKey::application(QStringLiteral("Same")),
              DashboardSelectionKey::collection(QStringLiteral("Same")));
    // These two rows carry no count at all, which is not the same as a count of zero.
    EXPECT_FALSE(SidebarNavigation::newCollectionRow().count);
    EXPECT_FALSE(SidebarNavigation::settingsRow().count);
}

TEST(SidebarRowAppearanceTest, BadgeWidthAndPrecedence) {
    // The width is at least 24, and above that it is rounded up to a whole pixel: 26.3 gives 27,
    // so the digits are not cut off.
    EXPECT_EQ(SidebarRowAppearance::countBadgeWidth(7.0), 24);
    EXPECT_EQ(SidebarRowAppearance::countBadgeWidth(24.0), 24);
    EXPECT_EQ(SidebarRowAppearance::countBadgeWidth(26.3), 27);

    using Icon = SidebarRowAppearance::Icon;
    // The first argument decides before the second, so a row with both gets the dot. The glyph is
    // what remains when neither is set.
    EXPECT_EQ(SidebarRowAppearance::iconChoice(true, true), Icon::Dot);
    EXPECT_EQ(SidebarRowAppearance::iconChoice(false, true), Icon::ApplicationIcon);
    EXPECT_EQ(SidebarRowAppearance::iconChoice(false, false), Icon::Glyph);

    // Addresses are compared, so the result must be the palette's own object and not an equal
    // copy. The first line also shows that selection wins over hover.
    EXPECT_EQ(&SidebarRowAppearance::background(true, true), &ThemePalette::selectedRowBackground());
    EXPECT_EQ(&SidebarRowAppearance::background(false, true), &ThemePalette::hoverHighlight());
    EXPECT_EQ(&SidebarRowAppearance::background(false, false), &ThemePalette::clear());
}

namespace {

// Each member uses those above it: the context needs the store, the sync is attached to the
// context, and the actions need both context and drag manager. Moving a declaration would change
// the order of construction.
struct CollectionFixture {
    TestStore store;
    ModelContext &context = store.context();
    FakeClock clock;
    DragDropManager drag{clock, [] { return Qt::MouseButtons(Qt::LeftButton); }};
    // Sync as the application has it, hearing the context's saves; its change notices counted.
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    int syncNotices = 0;
    // Attaching and connecting both happen while the fixture is built, so saves made during a
    // test's setup are counted as well. Tests that check the number therefore reset it first.
    QMetaObject::Connection counting = QObject::connect(
        attachedTo(sync, context), &CloudSyncService::changeNoticeReceived, [this] { ++syncNotices; });
    SidebarCollectionActions actions{context, drag};

    CategoryDefinitionPtr collection(const QString &name) {
        auto c = CategoryDefinition::create(name, QStringLiteral("#FF9500"), true);
        context.insert(c);
        return c;
    }
};

} // namespace

TEST(SidebarCollectionActionsTest, DuplicateNames) {
    const struct {
        const char *name;
        QStringList existing;
        const char *expected;
    } cases[] = {
        {"Work", {QStringLiteral("Work")}, "Work Copy"},
        {"Work", {QStringLiteral("Work"), QStringLiteral("work copy")}, "Work Copy 2"},
        {"Work",
         {QStringLiteral("Work"), QStringLiteral("Work Copy"), QStringLiteral("WORK COPY 2")},
         "Work Copy 3"},
        {"Work Copy", {QStringLiteral("Work"), QStringLiteral("Work Copy")}, "Work Copy Copy"},
    };
    // Names are compared without regard to case, so "work copy" blocks "Work Copy" and the next
    // try is "Work Copy 2"; numbering begins at 2. An existing " Copy" is not stripped, hence
    // "Work Copy Copy".
    for (const auto &c : cases)
        EXPECT_EQ(SidebarCollectionActions::duplicateName(QString::fromUtf8(c.name), c.existing),
                  QString::fromUtf8(c.expected))
            << c.name;
}

TEST(SidebarCollectionActionsTest, DuplicateCopiesLiveMembersAndDeleteKeepsItems) {
    CollectionFixture f;
    auto work = f.collection(QStringLiteral("Work"));
    auto twin = f.collection(QStringLiteral("Work")); // two of one name
    ItemPtr live = makeTextItem(QStringLiteral("live"), testTime(1));
    ItemPtr gone = makeTextItem(QStringLiteral("gone"), testTime(2));
    gone->setDeletedAt(testTime(3));
    ItemPtr aside = makeTextItem(QStringLiteral("deleted, can be undone"), testTime(4));
    live->setCategories({work});
    gone->setCategories({work});
    aside->setCategories({work});
    f.context.insert(live);
    f.context.insert(gone);
    f.context.insert(aside);
    ASSERT_FALSE(f.context.save());
    // Setting a row aside gives it no deletion date. The item is therefore a second way of not
    // being live, apart from the one marked deleted above.
    ASSERT_FALSE(f.context.setAsideRows(Item::entityIndex(), {aside->persistentKey()}));
    f.syncNotices = 0; // the notices counted are the actions'

    auto copy = f.actions.duplicate(work);
    EXPECT_EQ(copy->name(), QStringLiteral("Work Copy"));
    EXPECT_EQ(copy->colorHex(), QStringLiteral("#FF9500"));
    // The source was created with true as its last argument, yet the copy is not a default
    // collection.
    EXPECT_FALSE(copy->isDefault());
    EXPECT_NE(copy->id(), work->id());
    // The live item is in the source and the copy; the other two stay in the source alone.
    EXPECT_EQ(live->categories().size(), 2);
    EXPECT_EQ(gone->categories().size(), 1);
    EXPECT_EQ(aside->categories().size(), 1);
    // "Work Copy" is taken by now, so the second copy gets a number. The live item is then in
    // three collections.
    EXPECT_EQ(f.actions.duplicate(work)->name(), QStringLiteral("Work Copy 2"));
    // One notice for each duplicate, however many members it copies.
    EXPECT_EQ(f.syncNotices, 2);

    // Deleting either of two of one name moves a selection of that name to All; items stay.
    QString selection = QStringLiteral("col_Work");
    // The selection key holds a name and not an id, so it cannot tell the twins apart. It moves to
    // All although the other "Work" still exists.
    f.actions.remove(twin, selection);
    EXPECT_EQ(selection, QStringLiteral("smart_All"));
    selection = QStringLiteral("col_Work");
    f.actions.remove(copy, selection);
    // The removed collection was "Work Copy", which the selection does not name, so it stays.
    EXPECT_EQ(selection, QStringLiteral("col_Work"));
    f.actions.remove(work, selection);
    EXPECT_EQ(selection, QStringLiteral("smart_All"));
    // Three items were inserted and one was set aside, so two are left: removing collections
    // deleted none of them.
    EXPECT_EQ(savedTexts(f.context).size(), 2);
    EXPECT_EQ(live->categories().size(), 1); // only the second copy is left
}

TEST(SidebarCollectionActionsTest, DropCases) {
    CollectionFixture f;
    auto work = f.collection(QStringLiteral("Work"));
    ItemPtr item = makeTextItem(QStringLiteral("a"), testTime(1));
    f.context.insert(item);
    ASSERT_FALSE(f.context.save());
    f.syncNotices = 0; // the notices counted are the actions'

    // No drag: refused, nothing changes.
    EXPECT_FALSE(f.actions.acceptsDrag(true));
    // With nothing dragged the drop reports false, and the unchanged count shows that nothing was
    // saved.
    EXPECT_FALSE(f.actions.dropDraggedItem(work));
    EXPECT_EQ(f.syncNotices, 0);

    // A drag from another window is refused even while an item is dragged.
    f.drag.setDraggedItem(item);
    // The argument tells whether the drag comes from this window. Both that and a dragged item are
    // needed.
    EXPECT_FALSE(f.actions.acceptsDrag(false));
    EXPECT_TRUE(f.actions.acceptsDrag(true));
    EXPECT_TRUE(f.actions.dropDraggedItem(work));
    EXPECT_EQ(item->categories().size(), 1);
    EXPECT_EQ(f.syncNotices, 1);
    // A finished drop ends the drag, so the item cannot be dropped a second time without a new
    // one.
    EXPECT_FALSE(f.drag.draggedItem());

    // Already a member: accepted, nothing saved, drag state cleared.
    f.drag.setDraggedItem(item);
    // Set so that the drop has a landing state to clear; the check for it below would otherwise
    // prove nothing.
    f.drag.setLandingItemId(item->id());
    EXPECT_TRUE(f.actions.dropDraggedItem(work));
    // Still one: the item was in the collection already, so the drop had no change to save.
    EXPECT_EQ(f.syncNotices, 1);
    EXPECT_FALSE(f.drag.landingItemId());

    // A failed save: logged, no sync, the membership stays pending.
    auto other = f.collection(QStringLiteral("Other"));
    ASSERT_FALSE(f.context.save());
    // The collection is saved first and the counter reset after it, so a notice from here on could
    // come only from the drop.
    f.syncNotices = 0;
    f.context.setAutosaveEnabled(false);
    f.context.setFailureInjector([](StoreOperation op) -> std::optional<StoreError> {
        // Only saving fails. Other store operations go on as usual, so the drop gets as far as its
        // save.
        if (op == StoreOperation::Save)
            return StoreError::sqlite(13, QStringLiteral("disk full"));
        return std::nullopt;
    });
    LogCapture log;
    f.drag.setDraggedItem(item);
    // The drop is accepted even though the save fails: the result says that the item was taken,
    // not that it was stored.
    EXPECT_TRUE(f.actions.dropDraggedItem(other));
    EXPECT_EQ(f.syncNotices, 0);
    // The new membership is not rolled back, so the context still has it to write with a later
    // save.
    EXPECT_EQ(item->categories().size(), 2);
    EXPECT_TRUE(f.context.hasChanges());
    EXPECT_EQ(log.messages().size(), 1);
}
