/*
 * Checks what a quick paste row says and how the panel view turns stored items into rows. The
 * first two tests need no store: they pass type, text and source to the row helpers and compare
 * strings. The others share a fixture with a test environment, a panel state and one view, whose
 * callbacks count closings and collect reported sizes. Items go into the store, refresh() reads
 * them, and the tests look at the rows, the header, the sizes or the SQL that ran.
 */
#include "fastpaste/QuickPasteHUDView.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteRowAccessibility.h"
#include "fastpaste/QuickPasteRowContent.h"
#include "model/Item.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "support/ShellEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

TEST(QuickPasteHUDViewTest, RowTextsByContentType) {
    // Each newline becomes one space, so the empty line before "three" leaves two spaces. Text is
    // cut at 240 characters: 300 go in, 240 come out. An image row ignores its text and names its
    // source, or Unknown without one. A color row is upper-cased.
    const std::optional<QString> none;
    const struct {
        QString type;
        std::optional<QString> text;
        std::optional<QString> source;
        QString row;
    } cases[] = {
        {QStringLiteral("text"), QStringLiteral("one\ntwo\n\nthree"), none, QStringLiteral("one two  three")},
        {QStringLiteral("text"), none, none, QString()},
        {QStringLiteral("link"), QStringLiteral("https://example.org"), none,
         QStringLiteral("https://example.org")},
        {QStringLiteral("text"), QString(300, QLatin1Char('a')), none, QString(240, QLatin1Char('a'))},
        {QStringLiteral("image"), none, QStringLiteral("Photos"), QStringLiteral("Image copied from Photos")},
        {QStringLiteral("image"), QStringLiteral("ignored"), none,
         QStringLiteral("Image copied from Unknown")},
        {QStringLiteral("color"), QStringLiteral("#ff00aa"), none, QStringLiteral("#FF00AA")},
        {QStringLiteral("color"), none, none, QString()},
        // Types are read in any letter case.
        {QStringLiteral("Image"), QStringLiteral("a text"), QStringLiteral("Photos"),
         QStringLiteral("Image copied from Photos")},
        {QStringLiteral("Color"), QStringLiteral("#abc"), none, QStringLiteral("#ABC")},
        // Markup is only text.
        {QStringLiteral("code"), QStringLiteral("<b>bold</b>"), none, QStringLiteral("<b>bold</b>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuickPasteRowContent::forItem(c.type, c.text, c.source).text, c.row)
            << c.type.toStdString();
}

// A screen reader hears a row by what it shows: its text, or its kind where it shows none, and its
// pictures (the kind, the source application's icon) in words.
TEST(QuickPasteHUDViewTest, RowsAreNamedAndDescribedByWhatTheyShow) {
    // The name falls back to the kind when the text is absent or only spaces. A source of one
    // space counts as no source, so the link is described as "Link" alone. For an image without a
    // source the two differ: the name says "Image copied from Unknown", the description just
    // "Image".
    const std::optional<QString> none;
    const struct {
        QString type;
        std::optional<QString> text;
        std::optional<QString> source;
        QString name;
        QString description;
    } cases[] = {
        {QStringLiteral("text"), QStringLiteral("a\nnote"), QStringLiteral("Editor"),
         QStringLiteral("a note"), QStringLiteral("Text from Editor")},
        {QStringLiteral("color"), none, none, QStringLiteral("Color"), QStringLiteral("Color")},
        {QStringLiteral("text"), QStringLiteral("   "), none, QStringLiteral("Text"), QStringLiteral("Text")},
        {QStringLiteral("Image"), none, none, QStringLiteral("Image copied from Unknown"),
         QStringLiteral("Image")},
        {QStringLiteral("link"), QStringLiteral("https://example.org"), QStringLiteral(" "),
         QStringLiteral("https://example.org"), QStringLiteral("Link")},
        // A type of no known kind shows the text glyph.
        {QStringLiteral("rtf"), QStringLiteral("x"), QStringLiteral("Writer"), QStringLiteral("x"),
         QStringLiteral("Text from Writer")},
    };
    for (const auto &c : cases) {
        const QuickPasteRowContent content = QuickPasteRowContent::forItem(c.type, c.text, c.source);
        EXPECT_EQ(QuickPasteRowAccessibility::name(content, c.type), c.name) << c.type.toStdString();
        EXPECT_EQ(QuickPasteRowAccessibility::description(c.type, c.source), c.description)
            << c.type.toStdString();
    }
}

class QuickPasteHUDViewStoreTest : public ::testing::Test {
protected:
    // Keeps the view in the fixture and returns a borrowed pointer; a second call destroys the
    // view that the first pointer refers to.
    QuickPasteHUDView *makeView() {
        QuickPasteHUDView::Actions actions;
        actions.closeHUD = [this] { ++closes; };
        actions.contentSizeChanged = [this](const QSizeF &size) { sizes.append(size); };
        view = std::make_unique<QuickPasteHUDView>(actions, QuickPasteHUDView::Services(), state,
                                                   env.deletionUndo, env.store.context(), env.defaults);
        return view.get();
    }

    // Members are destroyed in reverse order, so env and state, which the view is built on,
    // outlive it as long as they stand before it.
    ShellEnvironment env;
    QuickPasteHUDState state;
    std::unique_ptr<QuickPasteHUDView> view;
    int closes = 0;
    QList<QSizeF> sizes;
};

// Thirteen live items meet a default limit of nine: the photo at second 50 leads, then item 12
// down to item 5. The item stamped 100 would come first if its deletion mark did not keep it out.
TEST_F(QuickPasteHUDViewStoreTest, ShowsTheNewestLiveItemsUpToTheLimit) {
    for (int i = 1; i <= 12; ++i)
        env.addText(QStringLiteral("item %1").arg(i), i);
    ItemPtr deleted = env.addText(QStringLiteral("deleted"), 100);
    deleted->setDeletedAt(testTime(101));
    ASSERT_FALSE(env.store.context().save());
    env.addText(QStringLiteral("photo"), 50, QStringLiteral("image"));

    QuickPasteHUDView *hud = makeView();
    hud->refresh();
    EXPECT_EQ(hud->rowTexts(),
              (QStringList{QStringLiteral("Image copied from Tests"), QStringLiteral("item 12"),
                           QStringLiteral("item 11"), QStringLiteral("item 10"), QStringLiteral("item 9"),
                           QStringLiteral("item 8"), QStringLiteral("item 7"), QStringLiteral("item 6"),
                           QStringLiteral("item 5")}));
    // A limit of 0 still leaves three rows. Going from nine rows to three takes away six, each
    // worth rowHeight plus 6, which is the height difference checked below.
    env.defaults.setValue(SettingsKeys::quickPasteMaxItems, 0);
    hud->refresh();
    EXPECT_EQ(hud->rowTexts().size(), 3);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0].width(), QuickPasteHUDView::fixedWidth);
    EXPECT_EQ(sizes[0].height() - sizes[1].height(), 6 * (QuickPasteHUDView::rowHeight + 6));
    // The same rows again report nothing.
    hud->refresh();
    EXPECT_EQ(sizes.size(), 2);
}

// The statements a store runs, as SQLite expands them.
class StatementLog {
public:
    explicit StatementLog(ModelContainer &container)
        : m_db(container.database().handle()) {
        // A connection has one trace callback at a time, so a new log replaces an earlier one and
        // two must not overlap. This object is the context that record() gets back.
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::record, this);
    }
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    QStringList statements;

private:
    static int record(unsigned, void *context, void *statement, void *) {
        // The expanded text has the bound values filled in and comes from SQLite's allocator, so
        // it is copied into a QString and released with sqlite3_free().
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        static_cast<StatementLog *>(context)->statements.append(QString::fromUtf8(sql));
        sqlite3_free(sql);
        return 0;
    }
    sqlite3 *m_db;
};

TEST_F(QuickPasteHUDViewStoreTest, ReadsEachTextAndEachThumbnailOnce) {
    for (int i = 1; i <= 4; ++i) {
        // The full image has 4096 bytes and the preview 512, in separate fields, so reading the
        // wrong one shows in the statement's column name. Four images and four texts stay within
        // the default limit of nine rows.
        ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                      .contentType = QStringLiteral("image"),
                                      .imageData = QByteArray(4096, char(i)),
                                      .sourceApp = QStringLiteral("Photos"),
                                      .timestamp = testTime(i),
                                      .previewImageData = QByteArray(512, char(i))});
        env.store.context().insert(image);
        env.addText(QStringLiteral("text %1").arg(i), 10 + i);
    }
    ASSERT_FALSE(env.store.context().save());
    QuickPasteHUDView *hud = makeView();
    {
        // The block ends this log before the second one is made. Its destructor switches tracing
        // off, and if it ran later it would silence the new log.
        StatementLog log(env.store.container());
        hud->refresh();
        ASSERT_EQ(hud->rowTexts().size(), 8);
        // One list, one read per text row and one per image row's preview; never the large
        // image bytes.
        int byteReads = 0;
        for (const QString &statement : log.statements) {
            if (statement.contains(QLatin1String("ZBYTES"))) {
                ++byteReads;
                EXPECT_TRUE(statement.contains(QLatin1String("PREVIEWIMAGEDATA"), Qt::CaseInsensitive))
                    << statement.toStdString();
            }
        }
        EXPECT_EQ(byteReads, 4) << log.statements.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.statements.size(), 1 + 4 + 4) << log.statements.join(QLatin1Char('\n')).toStdString();
    }
    // The next opening reads the list again, and no text.
    StatementLog log(env.store.container());
    hud->refresh();
    EXPECT_EQ(log.statements.size(), 1) << log.statements.join(QLatin1Char('\n')).toStdString();
}

TEST_F(QuickPasteHUDViewStoreTest, AnEditedTextIsReadAgain) {
    ItemPtr item = env.addText(QStringLiteral("abc"), 1);
    QuickPasteHUDView *hud = makeView();
    hud->refresh();
    // Same length, so the stored byte count does not change.
    item->setTextContent(QStringLiteral("xyz"));
    ASSERT_FALSE(env.store.context().save());
    hud->refresh();
    EXPECT_EQ(hud->rowTexts(), QStringList{QStringLiteral("xyz")});
}

TEST_F(QuickPasteHUDViewStoreTest, EmptyHistoryDeletionsAndEscape) {
    QuickPasteHUDView *hud = makeView();
    hud->refresh();
    EXPECT_TRUE(hud->rowTexts().isEmpty());
    EXPECT_EQ(hud->headerText(), QStringLiteral("FAST PASTE"));

    ItemPtr a = env.addText(QStringLiteral("a"), 1);
    ItemPtr b = env.addText(QStringLiteral("b"), 2);
    ASSERT_TRUE(env.deletionUndo.deleteItems({a, b}, env.store.context()));
    // No refresh() comes between: the header follows the undo list on its own, both when two items
    // are deleted and when the list is cleared.
    EXPECT_EQ(hud->headerText(), QStringLiteral("2 deleted"));
    env.deletionUndo.clear();
    EXPECT_EQ(hud->headerText(), QStringLiteral("FAST PASTE"));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(hud, &escape);
    EXPECT_EQ(closes, 1);
    // With Shift held the key must not close the panel, so the count stays at one.
    QKeyEvent shiftEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QCoreApplication::sendEvent(hud, &shiftEscape);
    EXPECT_EQ(closes, 1);
}

} // namespace
