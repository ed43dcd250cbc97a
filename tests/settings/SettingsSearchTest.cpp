/*
 * Checks the search index of the settings, the matching of queries against it and the list of
 * tabs, all without opening a window. A query yields positions in the index, which foundTitles
 * turns into titles, so that a case can state its result as plain text in index order. Index and
 * tabs depend on each other: the tab of each entry has to be a known one, and a selection that
 * names no tab falls back to General.
 */
#include "settings/SettingsSearchEntry.h"
#include "settings/SettingsTab.h"
#include "ui/TintedGlyph.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The titles of the entries a query finds, as the settings window lists them.
QStringList foundTitles(const QString &query) {
    QStringList list;
    for (int i : SettingsSearchEntry::searchIndexes(query))
        list << SettingsSearchEntry::index().at(i).title;
    return list;
}

TEST(SettingsSearchIndex, HoldsTwentyNineEntriesWithUniqueIdsOnKnownTabs) {
    const QList<SettingsSearchEntry> &index = SettingsSearchEntry::index();
    ASSERT_EQ(index.size(), 29);
    // The set drops repeats, so 29 ids from 29 entries means that no two are equal. An id joins
    // tab and title, as in General/Appearance.
    QSet<QString> ids;
    for (const SettingsSearchEntry &entry : index) {
        EXPECT_NE(SettingsTabs::find(entry.tab), nullptr) << entry.id().toStdString();
        ids.insert(entry.id());
    }
    EXPECT_EQ(ids.size(), 29);
    EXPECT_EQ(index.first().id(), QStringLiteral("General/Appearance"));
    EXPECT_EQ(index.last().id(), QStringLiteral("About/Privacy Policy"));
    // A query is matched against one joined text that begins with the tab and holds words the
    // title lacks, such as computers.
    EXPECT_EQ(index[14].searchText(),
              QStringLiteral("Sync Sync Status Cloud Sync cloud computers synchronize notes collections"));
}

struct QueryCase {
    // Becomes the last part of the test's name, so it may hold only letters and digits and has to
    // be unique in the list.
    const char *name;
    QString query;
    QStringList titles;
};

class SettingsSearchQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SettingsSearchQuery, FindsTheEntriesHoldingEveryWordInIndexOrder) {
    EXPECT_EQ(foundTitles(GetParam().query), GetParam().titles);
}

// Three cases share this result, because word order, capitals and the kind of white space make no
// difference. The second title does not contain login, so that word is found elsewhere in the
// entry's search text.
const QStringList startup{QStringLiteral("Launch at Login"), QStringLiteral("Show Main Window on Launch")};

// Words also match inside longer ones, so ignor finds Ignored Apps. For fast paste, Fast Paste HUD
// matches by its title although it opens the Shortcuts page, while Window Position holds neither
// word in its title.
INSTANTIATE_TEST_SUITE_P(
    Queries, SettingsSearchQuery,
    ::testing::Values(
        QueryCase{"Empty", QString(), {}},
        QueryCase{"OnlyWhiteSpace", QString::fromUtf8(" \t\n\u00A0\u2003\u3000 "), {}},
        QueryCase{"TwoWords", QStringLiteral("launch login"), startup},
        QueryCase{"WordsSwappedAndShouted", QStringLiteral("LOGIN Launch"), startup},
        QueryCase{"WordsApartByOtherWhiteSpace", QString::fromUtf8("\tlogin\u2003\nlaunch "), startup},
        QueryCase{"FastPasteThroughTabAndTitle",
                  QStringLiteral("fast paste"),
                  {QStringLiteral("Window Position"), QStringLiteral("Maximum Results"),
                   QStringLiteral("Paste on Single Click"), QStringLiteral("Move to Top After Paste"),
                   QStringLiteral("Fast Paste HUD")}},
        QueryCase{"AccentIgnored", QString::fromUtf8("r\u00E9tention"), {QStringLiteral("Retention")}},
        QueryCase{"AccentAsCombiningMarkAndCapitals",
                  QString::fromUtf8("RE\u0301TENTION"),
                  {QStringLiteral("Retention")}},
        QueryCase{"TabNameCounts",
                  QStringLiteral("clip"),
                  {QStringLiteral("Capture Mode"), QStringLiteral("Avoid Duplicate Items"),
                   QStringLiteral("Capture Types")}},
        QueryCase{"Digit", QStringLiteral("3"), {QStringLiteral("Maximum Results")}},
        QueryCase{"EveryWordMustMatch", QStringLiteral("json zebra"), {}},
        QueryCase{"CompatibilityFormsFold",
                  QString::fromUtf8("\uFF4A\uFF53\uFF4F\uFF4E"),
                  {QStringLiteral("Export History"), QStringLiteral("Import History")}},
        QueryCase{"LinuxWording",
                  QStringLiteral("computer"),
                  {QStringLiteral("Launch at Login"), QStringLiteral("Cloud Sync")}},
        QueryCase{"InsideALongerWord", QStringLiteral("ignor"), {QStringLiteral("Ignored Apps")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SettingsTabs, EightTabsWithSyncBetweenShortcutsAndStorage) {
    QStringList listed;
    for (const SettingsTab &tab : SettingsTabs::all()) {
        // Each tab becomes one string of title, icon and a star for a system symbol, as in
        // Sync:icloud*, so a single comparison covers order, names and icons.
        listed << tab.title + QLatin1Char(':') + tab.icon +
                      (tab.iconIsSystemSymbol() ? QStringLiteral("*") : QString());
        // A name without its drawing would leave the sidebar entry without an icon.
        EXPECT_TRUE(TintedGlyph::exists(tab.icon)) << tab.icon.toStdString();
    }
    EXPECT_EQ(listed,
              (QStringList{"General:Settings", "Clipboard:Clipboard", "Fast Paste:Zap", "Shortcuts:Keyboard",
                           "Sync:icloud*", "Storage:Storage", "Privacy:Privacy", "About:Info"}));
}

TEST(SettingsTabs, ThePageShownForASelectionIsItsOwnOrGeneral) {
    for (const SettingsTab &tab : SettingsTabs::all())
        EXPECT_EQ(SettingsTabs::pageTitle(tab.title), tab.title);
    // A name that is no tab title, the empty one included, leads to General, so such a selection
    // still has a page to show.
    for (const QString &unknown :
         {QString(), QStringLiteral("general"), QStringLiteral("Advanced"), QStringLiteral(" General")})
        EXPECT_EQ(SettingsTabs::pageTitle(unknown), QStringLiteral("General")) << unknown.toStdString();
}

} // namespace
