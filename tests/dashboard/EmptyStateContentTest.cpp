// The empty state's wording for every rule.

#include "dashboard/EmptyStateContent.h"

#include <gtest/gtest.h>

namespace {

// Both endings start with a space because they are appended directly to a finished sentence. This
// one goes with auto-save on, the next with auto-save off.
const QString saves = QStringLiteral(" Kestrova saves it here automatically.");
const QString confirms = QStringLiteral(" Then choose Save to Kestrova in the notification.");

// The rows fix the order of the rules: a search that is not blank comes first, so "col_Work" with
// "cat" gives "No results found". A search of spaces, tabs or newlines counts as none, and the key
// then decides.
TEST(EmptyStateContentTest, FirstMatchingRuleWins) {
    struct Case {
        const char *key;
        const char *search;
        bool autoSave;
        QString title;
        QString message;
        bool button;
    };
    const QString noResults = QStringLiteral("Try a different search or choose another category.");
    // The collection message takes neither ending, whether auto-save is on or off, and its rows
    // are the only ones that expect the button.
    const QString collection =
        QStringLiteral("Go to All, open an item\u2019s \u22EE menu, then choose Manage Collections.");
    const QString start = QStringLiteral("Copy something to start your clipboard history.");
    // Prefixes are matched with their case and removed once: "app_col_x" names "col_x" and is not
    // treated as a collection, while "app_" leaves an empty name and two spaces. "smart_text",
    // "Col_Work" and other keys without a rule of their own fall through to the general "No items
    // yet" text.
    const Case cases[] = {
        {"smart_All", "cat", true, "No results found", noResults, false},
        {"col_Work", "cat", true, "No results found", noResults, false},
        {"col_Work", "  \n\t ", true, "This collection is empty", collection, true},
        {"col_", "", false, "This collection is empty", collection, true},
        {"sys_Pinned", "", true, "No pinned items yet", "Pin an item to keep it close at hand.", false},
        {"sys_Pinned", " ", false, "No pinned items yet", "Pin an item to keep it close at hand.", false},
        {"app_Firefox", "", true, "No items yet", "Saved items from Firefox will appear here.", false},
        {"app_", "", true, "No items yet", "Saved items from  will appear here.", false},
        {"app_col_x", "", true, "No items yet", "Saved items from col_x will appear here.", false},
        {"smart_Text", "", true, "No text yet", "Copy some text." + saves, false},
        {"smart_Links", "", true, "No links yet", "Copy a web address." + saves, false},
        {"smart_Codes", "", true, "No code yet", "Copy a code snippet." + saves, false},
        {"smart_Images", "", true, "No images yet", "Copy an image or screenshot." + saves, false},
        {"smart_Images", "", false, "No images yet", "Copy an image or screenshot." + confirms, false},
        {"smart_Files", "", true, "No files yet", "Copy a file in the file manager." + saves, false},
        {"smart_Colors", "", false, "No colors yet", "Copy a color code." + confirms, false},
        {"smart_All", "", true, "No items yet", start + saves, false},
        {"All", "", false, "No items yet", start + confirms, false},
        {"sys_Settings", "", true, "No items yet", start + saves, false},
        {"smart_text", "", true, "No items yet", start + saves, false},
        {"Col_Work", "", true, "No items yet", start + saves, false},
        {"smart_Pinned", "", true, "No items yet", start + saves, false},
    };
    for (const Case &c : cases) {
        // Names the failing row; the quotes make a search of blanks visible in the output.
        SCOPED_TRACE(testing::Message() << c.key << " / '" << c.search << "' / " << c.autoSave);
        const EmptyStateContent content =
            emptyStateContent(QString::fromUtf8(c.key), QString::fromUtf8(c.search), c.autoSave);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.message, c.message);
        EXPECT_EQ(content.showsBrowseButton, c.button);
    }
}

// The function returns the base text with the ending already attached, not the ending alone, so a
// caller must not add the base again.
TEST(EmptyStateContentTest, SuffixBeginsWithASpace) {
    EXPECT_EQ(messageSuffix(QStringLiteral("Base."), true), "Base." + saves);
    EXPECT_EQ(messageSuffix(QStringLiteral("Base."), false), "Base." + confirms);
}

} // namespace
