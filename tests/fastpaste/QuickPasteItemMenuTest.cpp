/*
 * Checks which context menu entries an item gets in the quick paste panel, and which links may be
 * opened in a browser. Items are built in memory by makeItem and handed straight to the static
 * functions of QuickPasteItemMenu, so no store or widget takes part. The first test flattens the
 * returned entries, submenus included, into strings through describe and compares order as well as
 * content. The second looks at the flags the strings leave out: enabled, destructive and the icon
 * names. The last asks for the browser address directly, without going through the menu.
 */
#include "fastpaste/QuickPasteItemMenu.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

namespace {

using Kind = QuickPasteMenuEntry::Kind;

// Text and image are optional so that a case can tell a missing value from an empty one:
// std::nullopt means the item has no text, QString() means it has text of length zero. The id is
// new on each call and the time is fixed, as neither matters to the menu.
ItemPtr makeItem(const QString &type, const std::optional<QString> &text,
                 const std::optional<QByteArray> &image = std::nullopt) {
    Item::Values values;
    values.id = QUuid::createUuid();
    values.contentType = type;
    values.textContent = text;
    values.imageData = image;
    values.timestamp = testTime(1);
    return Item::create(values);
}

// The entries as a readable list: titles, "-" for separators, submenus in brackets.
QStringList describe(const QList<QuickPasteMenuEntry> &entries) {
    QStringList out;
    for (const QuickPasteMenuEntry &entry : entries) {
        // A separator is recognised by its kind, and its title is not looked at.
        if (entry.kind == Kind::separator) {
            out << QStringLiteral("-");
            continue;
        }
        QString line = entry.title;
        // A submenu is described by the same function and joined with commas, so a parent with two
        // children A and B reads "Parent [A, B]". Nested menus can thus be compared as one string
        // in the expected list.
        if (!entry.submenu.isEmpty())
            line += QStringLiteral(" [") + describe(entry.submenu).join(QStringLiteral(", ")) +
                    QStringLiteral("]");
        out << line;
    }
    return out;
}

TEST(QuickPasteItemMenuTest, EntriesPerItemType) {
    const std::optional<QString> none;
    // The titles are written out once here, and the cases below are put together from them. The
    // two transform strings contain their submenu in the bracket form made by describe, so a
    // changed, missing or reordered child fails the case too.
    const QString paste = QStringLiteral("Paste"), copy = QStringLiteral("Copy"),
                  plain = QStringLiteral("Paste Without Formatting"),
                  append = QStringLiteral("Append to Previous Text Item"), sep = QStringLiteral("-"),
                  browser = QStringLiteral("Open in Browser"),
                  text = QStringLiteral("Transform Text [UPPERCASE, lowercase, Trim Whitespaces]"),
                  color = QStringLiteral("Transform Color [Copy as RGB, Copy as CSS Variable]"),
                  save = QStringLiteral("Save as PNG..."), ocr = QStringLiteral("Extract Text (OCR)"),
                  remove = QStringLiteral("Delete from All");
    const QByteArray png = encodedTestImage(4, 4, Qt::red, "png");
    // Adjacent separators in an expected list are intended: the groups between them are empty, but
    // the separators stay, so an image without data gives "Paste, Copy, -, -, Delete from All".
    // What an item holds counts along with its type, as a text or color without text loses the
    // text entries. The code case holds a web address and still gets no browser entry, because its
    // type is not link.
    const struct {
        const char *name;
        ItemPtr item;
        QStringList entries;
    } cases[] = {
        {"text",
         makeItem(QStringLiteral("text"), QStringLiteral("hello")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"empty text counts as text",
         makeItem(QStringLiteral("text"), QString()),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"text item without text", makeItem(QStringLiteral("text"), none), {paste, copy, sep, sep, remove}},
        {"link",
         makeItem(QStringLiteral("link"), QStringLiteral("https://example.org/a?b=c")),
         {paste, copy, plain, append, sep, browser, sep, text, sep, remove}},
        {"http link",
         makeItem(QStringLiteral("link"), QStringLiteral("http://example.org")),
         {paste, copy, plain, append, sep, browser, sep, text, sep, remove}},
        {"link that does not parse",
         makeItem(QStringLiteral("link"), QStringLiteral("http://exa mple.org")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"link without host",
         makeItem(QStringLiteral("link"), QStringLiteral("https://")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"javascript link",
         makeItem(QStringLiteral("link"), QStringLiteral("javascript:alert(1)")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"file link",
         makeItem(QStringLiteral("link"), QStringLiteral("file:///etc/passwd")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"custom scheme",
         makeItem(QStringLiteral("link"), QStringLiteral("myapp://open?x=1")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"code",
         makeItem(QStringLiteral("code"), QStringLiteral("https://example.org")),
         {paste, copy, plain, append, sep, sep, remove}},
        {"color",
         makeItem(QStringLiteral("color"), QStringLiteral("#ff8800")),
         {paste, copy, plain, append, sep, color, sep, remove}},
        {"color without text", makeItem(QStringLiteral("color"), none), {paste, copy, sep, sep, remove}},
        {"image", makeItem(QStringLiteral("image"), none, png), {paste, copy, sep, save, ocr, sep, remove}},
        {"image without data", makeItem(QStringLiteral("image"), none), {paste, copy, sep, sep, remove}},
        {"file",
         makeItem(QStringLiteral("file"), QStringLiteral("/home/me/a.txt")),
         {paste, copy, sep, sep, remove}},
        // Types are read in any letter case, as an import may keep them.
        {"Text in capitals",
         makeItem(QStringLiteral("Text"), QStringLiteral("x")),
         {paste, copy, plain, append, sep, text, sep, remove}},
        {"Image in capitals",
         makeItem(QStringLiteral("Image"), none, png),
         {paste, copy, sep, save, ocr, sep, remove}},
        {"Link in capitals",
         makeItem(QStringLiteral("LINK"), QStringLiteral("https://example.org")),
         {paste, copy, plain, append, sep, browser, sep, text, sep, remove}},
    };
    // True stands for an existing append target. It could be either value here, as describe does
    // not show whether an entry is enabled; the next test covers that.
    for (const auto &c : cases)
        EXPECT_EQ(describe(QuickPasteItemMenu::entries(*c.item, true)), c.entries) << c.name;
}

// Both values of hasTarget run through the same checks, so the flag may change the append entry
// and nothing else in the top level of the menu.
TEST(QuickPasteItemMenuTest, AppendIsDisabledWithoutTargetAndDeleteIsDestructive) {
    const ItemPtr item = makeItem(QStringLiteral("text"), QStringLiteral("hello"));
    for (const bool hasTarget : {true, false}) {
        for (const QuickPasteMenuEntry &entry : QuickPasteItemMenu::entries(*item, hasTarget)) {
            // Reads as a rule for each entry: it is enabled unless it is the append entry and
            // there is no target. With hasTarget false, Copy gives true || false and must be
            // enabled, while append gives false || false and must be disabled.
            EXPECT_EQ(entry.enabled, entry.kind != Kind::appendToPreviousText || hasTarget)
                << entry.title.toStdString();
            EXPECT_EQ(entry.destructive, entry.kind == Kind::deleteFromAll) << entry.title.toStdString();
            // Icons are missing exactly on separators and on entries that open a submenu. The
            // comparison works both ways: an ordinary entry without an icon name fails, and so
            // does a submenu parent that has one.
            EXPECT_EQ(entry.iconNames.isEmpty(), entry.kind == Kind::separator || !entry.submenu.isEmpty())
                << entry.title.toStdString();
        }
    }
}

// The result can be empty, so it is compared with a QUrl when an address is expected and tested as
// a condition when none is. A text item holding a web address gives none, and neither does a link
// item without text.
TEST(QuickPasteItemMenuTest, BrowserAddressOnlyForValidWebLinks) {
    EXPECT_EQ(QuickPasteItemMenu::browserURL(
                  *makeItem(QStringLiteral("link"), QStringLiteral("https://example.org/x"))),
              QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_FALSE(QuickPasteItemMenu::browserURL(
        *makeItem(QStringLiteral("text"), QStringLiteral("https://example.org"))));
    EXPECT_FALSE(QuickPasteItemMenu::browserURL(*makeItem(QStringLiteral("link"), std::nullopt)));
}

} // namespace
