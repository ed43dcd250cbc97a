// The Fast Paste panel's widgets: what each row shows, the header and its undo, the empty list,
// selection by pointer and keyboard, what choosing a row asks for, the banner and the thumbnails.

#include "fastpaste/HUDOperationFeedback.h"
#include "fastpaste/PasteFailureReason.h"
#include "fastpaste/QuickPasteHUDRow.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "fastpaste/QuickPasteItemActions.h"
#include "fastpaste/QuickPasteRowContent.h"
#include "fastpaste/QuickPasteShortcutBadge.h"
#include "model/Item.h"
#include "platform/settings/SettingsKeys.h"
#include "support/ManualAnimationDriver.h"
#include "support/ShellEnvironment.h"
#include "support/TestImages.h"
#include "ui/FeedbackAnimation.h"
#include "ui/GlyphView.h"
#include "ui/HUDItemThumbnail.h"
#include "ui/PressFeedbackButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemedLabel.h"
#include "ui/ThemedTextLine.h"
#include "ui/TintedGlyph.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Leading = QuickPasteRowContent::Leading;

// Each case runs through QuickPasteRowContent::forItem, which takes only the type, text and source
// of an item, so no widget or store is needed. The trace names the type, since several cases share
// one loop body.
TEST(QuickPasteRowContentTest, ContentAndGlyphByType) {
    const std::optional<QString> none;
    QString longText;
    for (int line = 0; longText.size() < 1000; ++line)
        longText += QStringLiteral("line %1 of a long text\n").arg(line);
    longText.truncate(1000);
    QString longRow = longText.left(240);
    longRow.replace(QLatin1Char('\n'), QLatin1Char(' '));

    // The expected glyph is left empty where a thumbnail or a swatch leads the row. An image row
    // ignores its text and names its source, or "Unknown" without one. A color without text has no
    // swatch to show and falls back to a glyph, and an unlisted type such as "rtf" is treated as
    // plain text with its markup kept.
    const struct {
        QString type;
        std::optional<QString> text;
        std::optional<QString> source;
        Leading leading;
        QString glyph;
        QString row;
        bool monospaced;
    } cases[] = {
        {QStringLiteral("text"), longText, none, Leading::glyph, QStringLiteral("TextSquare"), longRow,
         false},
        {QStringLiteral("text"), none, none, Leading::glyph, QStringLiteral("TextSquare"), QString(), false},
        {QStringLiteral("link"), QStringLiteral("https://example.org"), none, Leading::glyph,
         QStringLiteral("Link"), QStringLiteral("https://example.org"), false},
        {QStringLiteral("code"), QStringLiteral("int a;\nint b;"), none, Leading::glyph,
         QStringLiteral("SourceCodeSquare"), QStringLiteral("int a; int b;"), false},
        {QStringLiteral("file"), QStringLiteral("/home/me/a.txt"), none, Leading::glyph,
         QStringLiteral("File"), QStringLiteral("/home/me/a.txt"), false},
        {QStringLiteral("image"), none, none, Leading::thumbnail, QString(),
         QStringLiteral("Image copied from Unknown"), false},
        {QStringLiteral("image"), QStringLiteral("ignored"), QStringLiteral("Photos"), Leading::thumbnail,
         QString(), QStringLiteral("Image copied from Photos"), false},
        {QStringLiteral("color"), QStringLiteral("#ff8800"), none, Leading::swatch, QString(),
         QStringLiteral("#FF8800"), true},
        {QStringLiteral("color"), none, none, Leading::glyph, QStringLiteral("Colors"), QString(), false},
        // Types are read in any letter case, as an import may keep them.
        {QStringLiteral("Image"), QStringLiteral("a text"), QStringLiteral("Photos"), Leading::thumbnail,
         QString(), QStringLiteral("Image copied from Photos"), false},
        {QStringLiteral("Link"), QStringLiteral("x"), none, Leading::glyph, QStringLiteral("Link"),
         QStringLiteral("x"), false},
        {QStringLiteral("CODE"), QStringLiteral("x"), none, Leading::glyph,
         QStringLiteral("SourceCodeSquare"), QStringLiteral("x"), false},
        {QStringLiteral("rtf"), QStringLiteral("<b>bold</b>"), none, Leading::glyph,
         QStringLiteral("TextSquare"), QStringLiteral("<b>bold</b>"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        const QuickPasteRowContent content = QuickPasteRowContent::forItem(c.type, c.text, c.source);
        EXPECT_EQ(content.leading, c.leading);
        EXPECT_EQ(content.text, c.row);
        EXPECT_EQ(content.monospaced, c.monospaced);
        // A glyph name matters only when a glyph leads the row, so it is not compared in the other
        // cases. A new glyph name must also exist as a drawable glyph, not merely match the table.
        if (c.leading == Leading::glyph) {
            EXPECT_EQ(content.glyphName, c.glyph);
            EXPECT_TRUE(TintedGlyph::exists(content.glyphName));
        }
    }
    // The hex pairs ff, 88 and 00 read as 255, 136 and 0. The row text is put in upper case, but
    // the colour comes out the same.
    EXPECT_EQ(
        QuickPasteRowContent::forItem(QStringLiteral("color"), QStringLiteral("#ff8800"), none).swatchColor,
        QColor(255, 136, 0));
    // Checks the expectation itself: were the sample shorter than 240 characters or still holding
    // newlines, the first case would no longer test the cut and the flattening.
    EXPECT_EQ(longRow.size(), 240);
    EXPECT_FALSE(longRow.contains(QLatin1Char('\n')));
}

// A missing glyph would leave an empty space in the panel and no error, so the names are checked
// one by one, first for existence and then by drawing them.
TEST(QuickPasteRowContentTest, EveryGlyphTheRowsNameIsCompiledIn) {
    for (const char *name : {"Link", "SourceCodeSquare", "Image", "File", "Colors", "TextSquare", "Ellipsis",
                             "Xmark", "XmarkCircleFill", "MagnifyingGlass"}) {
        const QString glyph = QString::fromLatin1(name);
        EXPECT_TRUE(TintedGlyph::exists(glyph)) << name;
        // Something is drawn, in the colour asked for.
        const QImage image = TintedGlyph::pixmap(glyph, 14, Qt::red, 2.0).toImage();
        // One solid red pixel is enough. The limits leave out the half-transparent pixels at a
        // glyph's edges, and the low green value rules out white or grey ink that ignored the
        // requested colour. Both loops stop at the first hit.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200 &&
                        qGreen(image.pixel(x, y)) < 40;
        }
        EXPECT_TRUE(inked) << name;
    }
}

// One call of the pasteItem service as the view made it. copyOnly tells a copy to the clipboard
// from a paste into the previous app.
struct PasteCall {
    ItemPtr item;
    std::optional<QString> transformedText;
    bool copyOnly;
};

// Tests set the services they need, then build the view with makeView or showView. A service left
// unset stays an empty function, and several tests rely on how the view behaves without it.
class QuickPastePanelTest : public ::testing::Test {
protected:
    // Set the services before calling this, as they are handed to the constructor. A second call
    // replaces the view and destroys the earlier one, so row and button pointers taken from the
    // old view must not be used afterwards. The fixture keeps ownership of the returned view.
    QuickPasteHUDView *makeView() {
        QuickPasteHUDView::Actions actions;
        actions.closeHUD = [this] { ++closes; };
        actions.contentSizeChanged = [this](const QSizeF &size) { sizes.append(size); };
        view = std::make_unique<QuickPasteHUDView>(actions, services, state, env.deletionUndo,
                                                   env.store.context(), env.defaults);
        return view.get();
    }
    // Items added before this call are in the rows when it returns. Those added later need another
    // refresh before a test reads the rows.
    QuickPasteHUDView *showView() {
        makeView();
        view->show();
        view->refresh();
        return view.get();
    }
    // Inserts and saves an image with the full data, the preview, both or neither. A larger number
    // of seconds makes a newer image, which the list puts nearer the top.
    ItemPtr addImage(qint64 seconds, const std::optional<QByteArray> &data,
                     const std::optional<QByteArray> &preview,
                     const std::optional<QString> &source = std::nullopt) {
        ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                      .contentType = QStringLiteral("image"),
                                      .imageData = data,
                                      .sourceApp = source,
                                      .timestamp = testTime(seconds),
                                      .previewImageData = preview});
        env.store.context().insert(image);
        // save() gives a value that is true on failure, so false means saved. EXPECT is used
        // because a fatal ASSERT cannot stand in a function that returns a value.
        EXPECT_FALSE(env.store.context().save());
        return image;
    }

    // Members are destroyed in reverse order of declaration, so the view goes before the services,
    // the state and the environment it was built with. Keep the view declared after them.
    ShellEnvironment env;
    QuickPasteHUDState state;
    QuickPasteHUDView::Services services;
    std::unique_ptr<QuickPasteHUDView> view;
    // Counts the view's requests to close the panel, so a test can tell a closing action from one
    // that leaves the panel open.
    int closes = 0;
    QList<QSizeF> sizes;
};

TEST_F(QuickPastePanelTest, RowsAreTheServicesItemsOnNineReusedRowWidgets) {
    QList<ItemPtr> items;
    for (int i = 0; i < 12; ++i)
        items.append(makeTextItem(QStringLiteral("item %1").arg(i), testTime(i)));
    // Records each search and limit the view passes to the service, so the test can check the
    // request as well as the rows made from it.
    QList<std::pair<QString, int>> asked;
    services.displayedItems = [&](const QString &search, int limit) {
        asked.append({search, limit});
        return items; // more than asked for: the view keeps to the limit
    };
    makeView();
    // The row widgets exist before the first refresh. This list is kept to prove later that
    // refreshing binds them again instead of making new ones.
    const QList<QuickPasteHUDRow *> rows = view->findChildren<QuickPasteHUDRow *>();
    ASSERT_EQ(rows.size(), QuickPasteHUDView::maxRows);
    view->refresh();
    // The service returned 12 items, yet nine rows are filled, so the view itself cuts the answer
    // to its limit.
    EXPECT_EQ(view->rowTexts().size(), 9);
    EXPECT_EQ(view->rowTexts().first(), QStringLiteral("item 0"));
    // A setting of 1 leads to a request for 3 items, as the view raises so small a value. The
    // service still returns 12, and three rows remain.
    env.defaults.setValue(SettingsKeys::quickPasteMaxItems, 1);
    state.setSearchText(QStringLiteral("item"));
    view->refresh();
    EXPECT_EQ(asked.last(), (std::pair<QString, int>(QStringLiteral("item"), 3)));
    EXPECT_EQ(view->rowTexts().size(), 3);
    // The same widgets, rebound; the ones beyond the items hidden.
    EXPECT_EQ(view->findChildren<QuickPasteHUDRow *>(), rows);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(view->row(i), rows[i]);
        EXPECT_EQ(view->row(i)->isHidden(), i >= 3) << i;
    }
    // A badge's digit is the row's position plus one. It holds even for row 8, which is hidden at
    // this point.
    EXPECT_EQ(view->row(0)->badge()->digit(), 1);
    EXPECT_EQ(view->row(8)->badge()->digit(), 9);
}

TEST_F(QuickPastePanelTest, HeaderCountsDeletionsAndUndoes) {
    // The service here only counts and answers; it restores nothing. The deletion therefore stays
    // pending after the first click, and the same button can be clicked again for the success
    // case.
    bool undoSucceeds = false;
    int undos = 0;
    services.undoDeletion = [&] {
        ++undos;
        return undoSucceeds;
    };
    showView();
    EXPECT_EQ(view->headerText(), QStringLiteral("FAST PASTE"));
    EXPECT_TRUE(view->undoButton()->isHidden());

    ItemPtr a = env.addText(QStringLiteral("a"), 1);
    ItemPtr b = env.addText(QStringLiteral("b"), 2);
    // No refresh follows: the header and the Undo button react to the deletion buffer itself.
    ASSERT_TRUE(env.deletionUndo.deleteItems({a, b}, env.store.context()));
    EXPECT_EQ(view->headerText(), QStringLiteral("2 deleted"));
    EXPECT_FALSE(view->undoButton()->isHidden());
    EXPECT_EQ(view->undoButton()->text(), QStringLiteral("Undo"));

    view->undoButton()->click();
    EXPECT_EQ(undos, 1);
    // The service returned false, so the view puts the failure into the shared state, and the
    // banner appears from there.
    EXPECT_EQ(state.operationMessage(), QStringLiteral("Couldn't restore the items. Please try again."));
    ASSERT_NE(view->banner(), nullptr);

    // Cleared first, so that the empty message after the second click shows that a successful undo
    // reports nothing, rather than leaving the earlier failure in place.
    state.setOperationMessage(std::nullopt);
    undoSucceeds = true;
    view->undoButton()->click();
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(view->banner(), nullptr);
}

// With undoDeletion left unset, the button falls back to the buffer that was given to the view.
// Reading the texts from the store shows that the item really came back, not just that the header
// changed.
TEST_F(QuickPastePanelTest, WithoutAnUndoServiceTheDeletionBufferRestores) {
    showView();
    ItemPtr a = env.addText(QStringLiteral("a"), 1);
    ASSERT_TRUE(env.deletionUndo.deleteItems({a}, env.store.context()));
    EXPECT_EQ(view->headerText(), QStringLiteral("1 deleted"));
    view->undoButton()->click();
    EXPECT_EQ(view->headerText(), QStringLiteral("FAST PASTE"));
    EXPECT_EQ(savedTexts(env.store.context()), QStringList{QStringLiteral("a")});
}

TEST_F(QuickPastePanelTest, EmptyListTexts) {
    showView();
    EXPECT_EQ(view->emptyText(), QStringLiteral("Clipboard is empty."));
    ItemPtr gone = env.addText(QStringLiteral("gone"), 1);
    // The item stays in the store and is only marked with a deletion time. The list must leave
    // such items out, and the empty text is the same as for a store that never held one.
    gone->setDeletedAt(testTime(2));
    ASSERT_FALSE(env.store.context().save());
    view->refresh();
    EXPECT_EQ(view->emptyText(), QStringLiteral("Clipboard is empty."));

    env.addText(QStringLiteral("hello"), 3);
    view->refresh();
    EXPECT_EQ(view->emptyText(), QString());
    // An empty list has two texts, and a search in progress selects the second one. Changing the
    // search in the state updates the rows at once, without a refresh.
    state.setSearchText(QStringLiteral("nothing like it"));
    EXPECT_EQ(view->emptyText(), QStringLiteral("No results found."));
    EXPECT_TRUE(view->rowTexts().isEmpty());
    // The search is used as typed, in any letter case.
    state.setSearchText(QStringLiteral("HEL"));
    EXPECT_EQ(view->rowTexts(), QStringList{QStringLiteral("hello")});
}

TEST_F(QuickPastePanelTest, SearchFieldAndStateFollowEachOther) {
    showView();
    SidebarSearchField *field = view->searchField();
    EXPECT_EQ(field->prompt(), QStringLiteral("Type to search..."));
    EXPECT_FALSE(field->isClearButtonVisible());
    // Typing goes from the field to the state; setting the state below goes the other way. Each
    // direction is checked by changing one side and reading the other.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(state.searchText(), QStringLiteral("ab"));
    EXPECT_TRUE(field->isClearButtonVisible());
    EXPECT_EQ(field->clearButton()->toolTip(), QStringLiteral("Clear search"));
    EXPECT_EQ(field->clearButton()->accessibleName(), QStringLiteral("Clear search"));
    state.setSearchText(QStringLiteral("xyz"));
    EXPECT_EQ(field->text(), QStringLiteral("xyz"));
    // Clearing must reach the state too, or the list would stay filtered under an empty field. A
    // null and an empty QString compare equal, so either passes.
    field->clearButton()->click();
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(field->text(), QString());
}

TEST_F(QuickPastePanelTest, HoverSelectsAndAnimatesKeyboardSelectionDoesNot) {
    // Six items among nine row widgets: rows 3 and 4 can be selected, while row 7 exists as a
    // widget but has no item.
    for (int i = 0; i < 6; ++i)
        env.addText(QStringLiteral("item %1").arg(i), i);
    // Lets the test step the fade by hand instead of waiting for real time. It is in place before
    // the view is shown and starts any animation.
    ManualAnimationDriver driver;
    showView();

    // The event is sent straight to the row, so the test does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(view->row(3), &enter);
    EXPECT_EQ(state.selectedIndex(), 3);
    EXPECT_TRUE(state.selectionUsesHoverFeedback());
    EXPECT_TRUE(view->row(3)->isSelected());
    // The transition is recorded as soon as the fade starts. The level is read only after 400 ms
    // of stepped time, when the fade has ended at 1.0.
    EXPECT_EQ(view->row(3)->highlight().lastTransition(), FeedbackTiming::hover);
    driver.advanceBy(std::chrono::milliseconds(400));
    EXPECT_DOUBLE_EQ(view->row(3)->highlightLevel(), 1.0);

    // Leaving the row keeps it selected.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->row(3), &leave);
    EXPECT_EQ(state.selectedIndex(), 3);
    EXPECT_TRUE(view->row(3)->isSelected());

    // The keyboard moves the selection without a fade.
    state.setSelectionUsesHoverFeedback(false);
    state.setSelectedIndex(4);
    EXPECT_FALSE(view->row(3)->isSelected());
    EXPECT_DOUBLE_EQ(view->row(3)->highlightLevel(), 0.0);
    EXPECT_DOUBLE_EQ(view->row(4)->highlightLevel(), 1.0);
    EXPECT_EQ(view->row(4)->highlight().lastTransition(), std::nullopt);

    // A new search leaves no row selected; an index beyond the rows highlights none.
    state.setSearchText(QStringLiteral("item"));
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(view->row(i)->isSelected()) << i;
    // Row 7 has a widget but no item. The state accepts the index, and the view must not highlight
    // a hidden row for it.
    state.setSelectedIndex(7);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(view->row(i)->isSelected()) << i;
}

TEST_F(QuickPastePanelTest, ClicksCopyShortcutsPasteAndClicksCanPaste) {
    // The newest item comes first, so row 0 shows "item 2", row 1 "item 1" and row 2 "item 0". The
    // expected texts below follow this order.
    for (int i = 0; i < 3; ++i)
        env.addText(QStringLiteral("item %1").arg(i), i);
    QList<PasteCall> calls;
    services.pasteItem = [&](const ItemPtr &item, const std::optional<QString> &text, bool copyOnly) {
        calls.append({item, text, copyOnly});
    };
    showView();
    // Key shortcuts need an active window, so the test stops here if the window never gets active,
    // instead of failing later for an unclear reason.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    const auto itemText = [&](int call) { return calls[call].item->textContent().value_or(QString()); };
    EXPECT_EQ(view->row(0)->mainButton()->toolTip(),
              QStringLiteral("Copy to clipboard. Enter or Ctrl+number pastes."));
    EXPECT_EQ(view->row(0)->mainButton()->accessibleDescription(),
              QStringLiteral("Copies to clipboard and closes Fast Paste"));
    view->row(0)->mainButton()->click();
    // Ctrl and the second digit, with the search field holding the keyboard.
    view->searchField()->focusField();
    // Digits count from one and rows from zero, so Ctrl+2 activates row 1. The keys go to the line
    // edit because it has the focus in normal use, and the shortcut must win over typing there.
    QTest::keyClick(view->searchField()->lineEdit(), Qt::Key_2, Qt::ControlModifier);
    // Ctrl with a digit beyond the rows does nothing.
    QTest::keyClick(view.get(), Qt::Key_7, Qt::ControlModifier);
    // One click and one shortcut. Ctrl+7 would mean row 6, which has no item among three, so it
    // adds no call. The assertion is fatal because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(itemText(0), QStringLiteral("item 2"));
    EXPECT_TRUE(calls[0].copyOnly);
    EXPECT_EQ(calls[0].transformedText, std::nullopt);
    EXPECT_EQ(itemText(1), QStringLiteral("item 1"));
    EXPECT_FALSE(calls[1].copyOnly);
    EXPECT_TRUE(view->searchField()->text().isEmpty()) << "the shortcut typed no digit";

    // The refresh renews the tooltip and the accessible description, which have to agree with what
    // a click now does.
    env.defaults.setValue(SettingsKeys::pasteOnSingleClick, true);
    view->refresh();
    EXPECT_EQ(view->row(0)->mainButton()->toolTip(), QStringLiteral("Paste into the previous app"));
    EXPECT_EQ(view->row(0)->mainButton()->accessibleDescription(),
              QStringLiteral("Pastes into the previous app"));
    view->row(2)->mainButton()->click();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(itemText(2), QStringLiteral("item 0"));
    EXPECT_FALSE(calls[2].copyOnly);

    // Explicit triggers, whatever event is being handled.
    env.defaults.setValue(SettingsKeys::pasteOnSingleClick, false);
    // The setting is off again and takes effect without a refresh. With it off, a click copies and
    // a shortcut pastes. Row 5 has no item, so three earlier calls and two new ones make five.
    view->activateRow(1, QuickPasteHUDView::RowTrigger::click);
    view->activateRow(1, QuickPasteHUDView::RowTrigger::shortcut);
    view->activateRow(5, QuickPasteHUDView::RowTrigger::shortcut);
    ASSERT_EQ(calls.size(), 5);
    EXPECT_TRUE(calls[3].copyOnly);
    EXPECT_FALSE(calls[4].copyOnly);
}

TEST_F(QuickPastePanelTest, ActionsButtonShowsTheServicesMenu) {
    env.addText(QStringLiteral("a"), 1);
    env.addText(QStringLiteral("b"), 2);
    showView();
    QAbstractButton *trigger = view->row(1)->actionsButton();
    EXPECT_EQ(trigger->toolTip(), QStringLiteral("Item actions"));
    EXPECT_EQ(trigger->accessibleName(), QStringLiteral("Item actions"));
    EXPECT_EQ(trigger->size(), QSize(20, 28));
    trigger->click(); // no menu service: nothing happens

    // Becomes null when the menu is destroyed, which lets the test see the deletion without
    // touching a dead pointer.
    QPointer<QMenu> shown;
    QList<std::pair<QString, int>> asked;
    services.itemActionsMenu = [&](const ItemPtr &item, int row, QWidget *parent) -> QMenu * {
        asked.append({item->textContent().value_or(QString()), row});
        shown = new QMenu(parent);
        shown->addAction(QStringLiteral("Paste"));
        return shown;
    };
    // A new view is built now that the menu service is set. The trigger taken above belonged to
    // the old view, so the button is fetched again.
    makeView();
    view->show();
    view->refresh();
    view->row(1)->actionsButton()->click();
    ASSERT_EQ(asked.size(), 1);
    // "b" is newer and takes row 0, so row 1 is "a". The service gets both the item and its row.
    EXPECT_EQ(asked[0], (std::pair<QString, int>(QStringLiteral("a"), 1)));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    shown->close();
    // Deleted once closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 2000));
}

// An image whose kind an import kept as written ("Image") is an image wherever the panel shows or
// acts on it: its row shows the picture, and the row's menu, opened by a click on its actions
// button (or that button's accessible press), saves it as a PNG by a click on the entry.
TEST_F(QuickPastePanelTest, AnImportedImageIsShownAndSavedAsPNGByClicksOnItsRowMenu) {
    // The capital letter in the type is the point of this item. The bytes are TIFF, so a PNG at
    // the end proves that the image was converted and not just copied to the file.
    ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("Image"),
                                  .imageData = encodedTestImage(60, 40, Qt::green, "tiff"),
                                  .sourceApp = QStringLiteral("Photos"),
                                  .timestamp = testTime(1)});
    env.store.context().insert(image);
    ASSERT_FALSE(env.store.context().save());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QuickPasteItemActions::Collaborators collaborators;
    collaborators.closeHUD = [this] { ++closes; };
    collaborators.chooseSaveFile = [&path](const QString &) { return path; };
    QuickPasteItemActions actions(state, env.store.context(), env.deletionUndo, env.clock, collaborators);
    services.itemActionsMenu = [&actions](const ItemPtr &item, int row, QWidget *parent) {
        return actions.makeMenu(item, row, parent);
    };
    showView();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_EQ(view->rowTexts(), QStringList{QStringLiteral("Image copied from Photos")});
    HUDItemThumbnail *thumbnail = view->row(0)->thumbnail();
    EXPECT_FALSE(thumbnail->isHidden());
    // The picture is decoded after the row is bound, so the thumbnail can be visible for a while
    // before it shows an image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail->showsImage(); }, 5000));
    EXPECT_EQ(QColor(thumbnail->image().pixel(5, 5)), QColor(Qt::green));

    // The menu once it has the keyboard, as a user meets it: its activation settled, no late news of
    // it can close the next one.
    const auto openedMenu = []() -> QPointer<QMenu> {
        // A helper that returns a value cannot use a fatal assertion, so it answers null on a
        // timeout and the caller asserts on that.
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
            return nullptr;
        QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !QTest::qWaitForWindowActive(menu.data()))
            return nullptr;
        return menu;
    };
    // Finds the entry by its visible text and gives null if there is none, so the test does not
    // depend on the order of the menu.
    const auto saveEntry = [](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Save as PNG..."))
                return action;
        }
        return nullptr;
    };

    // Through the button's accessible action, as a screen reader presses it.
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(view->row(0)->actionsButton());
    ASSERT_TRUE(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QPointer<QMenu> menu = openedMenu();
    ASSERT_TRUE(menu);
    QAction *entry = saveEntry(menu);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    // The first menu is closed without choosing anything, so nothing has been saved and the close
    // count is still zero. Its deletion is awaited so that the next search for an open popup
    // cannot find this one.
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 5000)) << "deleted once closed";

    // And with the mouse.
    QTest::mouseClick(view->row(0)->actionsButton(), Qt::LeftButton);
    menu = openedMenu();
    ASSERT_TRUE(menu);
    entry = saveEntry(menu);
    ASSERT_TRUE(entry);
    // The geometry of an action is in the menu's own coordinates, as is the click, so no mapping
    // is needed.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 2000)) << "the panel closes for the dialog";
    // The file choice waits for this delay after the panel has closed. The test's clock moves only
    // by hand, so without this step the save would not begin.
    env.clock.advance(QuickPasteItemActions::saveDialogDelay);
    // Both conditions are needed: the count of running saves is also zero before a save starts,
    // and a file can exist before it is fully written.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return actions.runningSaveCount() == 0 && QFile::exists(path); }, 30000));
    QImageReader written(path);
    EXPECT_EQ(written.format(), QByteArray("png"));
    const QImage saved = written.read();
    // The saved picture has the size of the stored image, 60 by 40, not that of the small
    // thumbnail.
    EXPECT_EQ(saved.size(), QSize(60, 40));
    EXPECT_EQ(QColor(saved.pixel(30, 20)), QColor(Qt::green));
    EXPECT_EQ(state.operationMessage(), std::nullopt);
}

TEST_F(QuickPastePanelTest, BannerDismissesClosesAndIsAnnounced) {
    for (int i = 0; i < 5; ++i)
        env.addText(QStringLiteral("item %1").arg(i), i);
    showView();
    EXPECT_EQ(view->banner(), nullptr);

    state.setOperationMessage(QStringLiteral("The destination app is no longer available."));
    HUDOperationFeedback *banner = view->banner();
    ASSERT_NE(banner, nullptr);
    // Announced once when it appears (the signal stands for the accessibility events, which an
    // offscreen test cannot observe).
    QStringList announced{banner->message()};
    QObject::connect(banner, &HUDOperationFeedback::announced,
                     [&](const QString &message) { announced.append(message); });
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->openSettingsButton(), nullptr) << "no settings page to offer on this desktop";
    EXPECT_EQ(banner->closeButton()->text(), QStringLiteral("Close Fast Paste"));
    EXPECT_EQ(banner->dismissButton()->toolTip(), QStringLiteral("Dismiss message"));
    EXPECT_EQ(banner->dismissButton()->accessibleName(), QStringLiteral("Dismiss message"));
    // The card 16 points from the bottom, left and right edges.
    const QRect card = banner->geometry().marginsRemoved(banner->reservedMargins());
    EXPECT_EQ(card.left(), 16);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a panel 400
    // wide, a card whose right is 383 leaves columns 384 to 399, and 400 - 1 - 383 = 16. The
    // bottom edge works the same way.
    EXPECT_EQ(view->width() - 1 - card.right(), 16);
    EXPECT_EQ(view->height() - 1 - card.bottom(), 16);

    // The same text again announces nothing; another one replaces it in place and is announced.
    state.setOperationMessage(QStringLiteral("The destination app is no longer available."));
    EXPECT_EQ(announced.size(), 1);
    const int shortHeight = card.height();
    const QString longMessage = QStringLiteral(
        "Allow Kestrova in the desktop's settings to paste automatically. The item is on your clipboard; you "
        "can paste it with Ctrl+V. This sentence makes the message long enough to need several lines.");
    state.setOperationMessage(longMessage);
    // The same widget takes the new text, so pointers to the banner and the signal connection
    // above stay valid across a change of message.
    EXPECT_EQ(view->banner(), banner);
    EXPECT_EQ(banner->message(), longMessage);
    EXPECT_EQ(banner->messageLabel()->text(), longMessage);
    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("The destination app is no longer available."), longMessage}));
    const QRect tall = banner->geometry().marginsRemoved(banner->reservedMargins());
    EXPECT_GT(tall.height(), shortHeight + 10) << "the message wraps";
    EXPECT_EQ(tall.bottom(), card.bottom()) << "the banner grows upward";

    // Dismissing clears the message in the state, which removes the banner, and the panel stays
    // open. The banner's close button, tried below, clears the message and also asks for the panel
    // to close.
    banner->dismissButton()->click();
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(view->banner(), nullptr);
    EXPECT_EQ(closes, 0);

    state.setOperationMessage(QStringLiteral("Couldn't delete the item. Please try again."));
    view->banner()->closeButton()->click();
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(closes, 1);
}

TEST_F(QuickPastePanelTest, TheBannerOffersTheSettingsOnlyForAMissingPermissionWhereTheDesktopHasAPage) {
    int opened = 0;
    // Having this service is not enough for the button: the state must also say that a permission
    // is missing, as the next two steps show.
    services.openPermissionSettings = [&] { ++opened; };
    showView();
    state.setOperationMessage(QStringLiteral("The destination app is no longer available."));
    ASSERT_NE(view->banner(), nullptr);
    EXPECT_EQ(view->banner()->openSettingsButton(), nullptr) << "not a permission failure";

    // The flag is set before the message, so the banner's text and its button belong to the same
    // failure when the test reads them.
    state.setNeedsAccessibilityPermission(true);
    state.setOperationMessage(pasteFailureMessage(PasteFailureReason::permissionMissing));
    ASSERT_NE(view->banner()->openSettingsButton(), nullptr);
    view->banner()->openSettingsButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_NE(view->banner(), nullptr) << "the message stays";

    // The button goes as soon as the flag is cleared, although the message has not changed and the
    // banner is still there.
    state.setNeedsAccessibilityPermission(false);
    EXPECT_EQ(view->banner()->openSettingsButton(), nullptr);
}

TEST_F(QuickPastePanelTest, ALongMessageMakesRoomForItsBannerInAShortPanel) {
    showView(); // empty: the shortest panel
    const qreal emptyHeight = view->reportedSize().height();
    // Forty spaces, each replaced by "word ", give 200 characters with places to wrap. The
    // replaced text is not searched again, so the space inside "word " does no harm.
    state.setOperationMessage(
        QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    const QRect card = view->banner()->geometry().marginsRemoved(view->banner()->reservedMargins());
    // The card sits at the bottom and grows upward, so its top is where room runs out first. The
    // panel has to be tall enough to leave 16 points above it.
    EXPECT_GE(card.top(), 16);
    EXPECT_GE(view->reportedSize().height(), emptyHeight);
    state.setOperationMessage(std::nullopt);
    // The extra height lasts only as long as the message; the reported size returns to exactly
    // what it was before.
    EXPECT_EQ(view->reportedSize().height(), emptyHeight);
}

TEST(HUDOperationFeedbackTest, SettingsButtonOnlyWithAnAction) {
    int opened = 0;
    // The banner is tested without a view. The two middle arguments are left empty, and only the
    // last one, the settings action, decides whether the button exists.
    HUDOperationFeedback banner(QStringLiteral("m"), {}, {}, std::function<void()>([&] { ++opened; }));
    ASSERT_NE(banner.openSettingsButton(), nullptr);
    EXPECT_EQ(banner.openSettingsButton()->text(), QStringLiteral("Open Accessibility Settings"));
    banner.openSettingsButton()->click();
    EXPECT_EQ(opened, 1);
    // Taking the action away from a living banner removes the button as well, so a pointer to it
    // must be fetched again after such a change.
    banner.setOpenSettings(std::nullopt);
    EXPECT_EQ(banner.openSettingsButton(), nullptr);
}

TEST_F(QuickPastePanelTest, ImageRowsShowThumbnailsPreviewFirstAndPlaceholdersForBadBytes) {
    // Two colours tell the sources apart: red can come only from a preview, blue only from the
    // full data.
    const QByteArray red = encodedTestImage(40, 40, Qt::red, "png");
    const QByteArray blue = encodedTestImage(40, 40, Qt::blue, "png");
    addImage(1, blue, red, QStringLiteral("Photos"));
    addImage(2, blue, std::nullopt);
    addImage(3, QByteArray("not an image"), std::nullopt);
    addImage(4, std::nullopt, std::nullopt);
    showView();
    ASSERT_EQ(view->rowTexts(), (QStringList{QStringLiteral("Image copied from Unknown"),
                                             QStringLiteral("Image copied from Unknown"),
                                             QStringLiteral("Image copied from Unknown"),
                                             QStringLiteral("Image copied from Photos")}));
    // Newest first, so the rows run against the order of insertion: row 0 has no bytes, row 1
    // undecodable bytes, row 2 full data only, and row 3 both a preview and full data.
    HUDItemThumbnail *none = view->row(0)->thumbnail();
    HUDItemThumbnail *bad = view->row(1)->thumbnail();
    HUDItemThumbnail *full = view->row(2)->thumbnail();
    HUDItemThumbnail *preview = view->row(3)->thumbnail();
    // The key already says that the preview was chosen, before anything is decoded.
    EXPECT_TRUE(preview->key().contains(QLatin1String("preview")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->showsImage() && full->showsImage(); }, 5000));
    EXPECT_EQ(QColor(preview->image().pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(full->image().pixel(5, 5)), QColor(Qt::blue));
    EXPECT_TRUE(none->key().isEmpty());
    EXPECT_FALSE(none->showsImage());
    // That an image does not appear cannot be waited for, so the bad bytes get a short time in
    // which a wrong result could show up.
    QTest::qWait(50);
    EXPECT_FALSE(bad->showsImage());
    // All four keep the same frame whether or not there is a picture, so the row texts stay
    // aligned.
    for (HUDItemThumbnail *thumbnail : {none, bad, full, preview}) {
        EXPECT_FALSE(thumbnail->isHidden());
        EXPECT_EQ(thumbnail->size(), QSize(32, 28));
    }

    // Opened again: nothing is decoded twice, undecodable bytes included.
    const int decodes = HUDItemThumbnail::decodeCount();
    view->hide();
    view->show();
    view->refresh();
    EXPECT_EQ(HUDItemThumbnail::decodeCount(), decodes);
}

TEST(HUDItemThumbnailTest, DecodesSmallAndFillsTheFrameCropped) {
    // A wide image, red on the left, green in the middle, blue on the right: letterboxed, it would
    // show red and blue and leave bands above and below.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    // Each temporary painter ends with its statement. That matters because an image can have only
    // one active painter at a time.
    QPainter(&wide).fillRect(0, 0, 60, 100, Qt::red);
    QPainter(&wide).fillRect(240, 0, 60, 100, Qt::blue);
    QByteArray png;
    {
        // The inner scope closes the buffer before the bytes it wrote are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
    }
    const QImage decoded = HUDItemThumbnail::decode(png);
    // The 300 by 100 image is reduced by the same factor on both sides, 100 to 32 and 300 to 96,
    // so the proportions are kept and the cropping is left to the drawing.
    EXPECT_EQ(decoded.size(), QSize(96, 32));
    EXPECT_TRUE(HUDItemThumbnail::decode(QByteArray("junk")).isNull());
    EXPECT_TRUE(HUDItemThumbnail::decode(QByteArray()).isNull());

    HUDItemThumbnail thumbnail;
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("image"),
                                 .imageData = png,
                                 .timestamp = testTime(1)});
    thumbnail.setItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail.showsImage(); }, 5000));
    // A transparent canvas, rendered without the widget's background, so that a bare band or a cut
    // corner shows as missing alpha.
    QImage shown(thumbnail.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // To fill a frame 32 by 28, the image is scaled by height to 84 by 28 and its middle 32
    // columns are kept. In the source these are about columns 93 to 207, well inside the green
    // part from 60 to 239, so red or blue near an edge would mean the crop is wrong.
    thumbnail.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // Green from edge to edge (only the middle of the image), top to bottom: no bands.
    for (const QPoint &p : {QPoint(1, 14), QPoint(30, 14), QPoint(16, 1), QPoint(16, 26)})
        EXPECT_EQ(QColor(shown.pixel(p)), QColor(Qt::green)) << p.x() << "," << p.y();
    // The rounded corner is cut away.
    EXPECT_LT(qAlpha(shown.pixel(0, 0)), 128);
}

} // namespace
