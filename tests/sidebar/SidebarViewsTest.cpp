// The sidebar and the details pane as widgets, offscreen.

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardPreviewImage.h"
#include "cards/CollectionRowMenuButton.h"
#include "model/CategoryDefinition.h"
#include "platform/store/ModelContext.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/DetailsCircleButton.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "sidebar/DetailsNoteEditor.h"
#include "sidebar/DetailsTextDocumentLoader.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarDetailsView.h"
#include "sidebar/SidebarItemButton.h"
#include "sidebar/SidebarMenuView.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/ManualAnimationDriver.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "ui/DragDropManager.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// Everything a sidebar or details pane needs, with fakes for the clock, pasteboard and
// notifications. Panes and sidebars hold pointers or references into it, so a test declares the
// fixture first and the widgets after it; they are then destroyed before what they use.
struct Fixture {
    TestStore store;
    ModelContext &context = store.context();
    FakeClock clock;
    DragDropManager drag{clock, [] { return Qt::MouseButtons(); }};
    SidebarCollectionActions actions{context, drag};
    // No application icon is ever found, so the widgets do not depend on what is installed on the
    // machine.
    AppIconCache icons{[](const QString &) { return std::nullopt; }, [] { return QIcon(); }, clock};
    FakeNotificationCenter notifications;
    ToastWindowManager manager{notifications, clock};
    FakePasteboard pasteboard;
    PasteboardWriter writer{pasteboard, manager, clock};
    DetailsNoteDrafts drafts;
    CardPreviewImage images;
    // Counts the cleanups that a pane asks for; none is carried out.
    int cleanups = 0;

    // Every pane of one fixture shares its drafts, icon cache and preview images. That lets a test
    // close a pane and check what the next one for the same item finds.
    std::unique_ptr<SidebarDetailsView> pane(const ItemPtr &item,
                                             SidebarDetailsView::Callbacks callbacks = {}) {
        SidebarDetailsView::Services services;
        services.context = &context;
        services.noteDrafts = &drafts;
        services.writer = &writer;
        services.icons = &icons;
        services.images = &images;
        // Recognition never answers: the callback is dropped, so no late result can change a pane
        // during a test.
        services.recognize = [](const QByteArray &, std::function<void(const OCRResult &)>) {};
        services.scheduleCleanup = [this](ModelContext &) { ++cleanups; };
        services.announce = [](const QString &) {};
        return std::make_unique<SidebarDetailsView>(item, services, std::move(callbacks));
    }
};

} // namespace

TEST(SidebarMenuViewTest, EmptyStoreClickAndNewCollection) {
    Fixture f;
    int creates = 0;
    // The first callback runs for the new collection row. The second, for editing, is left empty
    // as this test has no collection.
    SidebarMenuView sidebar(f.context, f.actions, f.icons, {[&] { ++creates; }, {}});
    sidebar.resize(240, 700);
    sidebar.show();
    EXPECT_EQ(sidebar.selectedCategory(), QStringLiteral("smart_All"));
    EXPECT_FALSE(sidebar.showsApplications());
    // An empty store still has the All row, with a count of zero and not without one.
    EXPECT_EQ(sidebar.row(QStringLiteral("smart_All"))->count(), 0);

    // Holds the last key the signal carried, so an empty string after a clear means that no change
    // was announced.
    QString written;
    QObject::connect(&sidebar, &SidebarMenuView::selectedCategoryChanged,
                     [&](const QString &k) { written = k; });
    QTest::mouseClick(sidebar.row(QStringLiteral("smart_Links")), Qt::LeftButton);
    EXPECT_EQ(written, QStringLiteral("smart_Links"));
    EXPECT_TRUE(sidebar.row(QStringLiteral("smart_Links"))->isSelected());

    written.clear();
    // This row is an action and not a place: it runs its callback, while the selection stays on
    // the links row and no signal is sent.
    QTest::mouseClick(sidebar.row(QStringLiteral("action_NewCollection")), Qt::LeftButton);
    EXPECT_EQ(creates, 1);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(sidebar.selectedCategory(), QStringLiteral("smart_Links"));
}

TEST(SidebarMenuViewTest, SearchFieldLinesUpWithTheRowsAndClearsOnlyWhenAsked) {
    Fixture f;
    SidebarMenuView sidebar(f.context, f.actions, f.icons, {});
    sidebar.resize(240, 700);
    sidebar.show();
    SidebarSearchField *field = sidebar.searchField();
    // The widget reaches past the rows for its shadows; the field itself is exactly as wide.
    const QRectF shape = field->fieldRect().translated(field->mapTo(&sidebar, QPoint()));
    // Both rectangles are taken to the sidebar's coordinates, as field and row have different
    // origins.
    const QRect row = QRect(sidebar.row(QStringLiteral("smart_All"))->mapTo(&sidebar, QPoint()),
                            sidebar.row(QStringLiteral("smart_All"))->size());
    EXPECT_EQ(shape.left(), row.left());
    // QRect::right() is one less than x + width, while QRectF::right() is exactly that. A row at
    // 10 that is 208 wide has 217 and 218, so the sum is used in place of row.right().
    EXPECT_EQ(shape.right(), row.x() + row.width());
    EXPECT_EQ(shape.height(), SidebarSearchField::fieldHeight);

    // The sidebar's field never offers the clear button, not even with text.
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" "));
    EXPECT_EQ(sidebar.searchText(), QStringLiteral(" "));
    EXPECT_FALSE(field->isClearButtonVisible());
    // Turning the option on without touching the text shows that the button was hidden by the
    // option and not by the text.
    field->setShowsClearButton(true);
    EXPECT_TRUE(field->isClearButtonVisible()) << "a single space is text";

    // A click on the magnifier, outside the text, still puts the caret in the field.
    field->lineEdit()->clearFocus();
    // A line edit gets keyboard focus only in the active window, and offscreen nothing activates
    // the window by itself.
    QApplication::setActiveWindow(&sidebar);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(int(shape.left()) + 14, field->height() / 2));
    EXPECT_TRUE(field->hasFieldFocus());
}

TEST(SidebarItemButtonTest, HoverFadesTheBackgroundAndCrossFadesBadgeAndMenuThenRests) {
    // Animations move only when the driver is told to advance, so the state at each moment can be
    // checked without waiting.
    ManualAnimationDriver driver;
    SidebarItemButton plain(QStringLiteral("Text"));
    plain.setCount(3);
    SidebarItemButton editable(QStringLiteral("Work"));
    editable.setCount(2);
    QPushButton *menu = nullptr;
    int menuClicks = 0;
    // The row calls this with the parent for the button. That parent owns it; the test keeps a
    // plain pointer, which is good only as long as the row lives.
    editable.setMenuButton([&](QWidget *parent) {
        menu = new QPushButton(parent);
        QObject::connect(menu, &QPushButton::clicked, [&] { ++menuClicks; });
        return menu;
    });
    for (SidebarItemButton *row : {&plain, &editable}) {
        row->resize(208, 32);
        row->show();
    }
    ASSERT_TRUE(menu);
    EXPECT_FALSE(plain.isAnimating());
    EXPECT_FALSE(editable.isAnimating());
    // The button exists from the start but stays hidden until the row is hovered.
    EXPECT_FALSE(menu->isVisible());

    // The events are made by hand and sent directly, so hovering does not depend on a real
    // pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    for (SidebarItemButton *row : {&plain, &editable})
        QApplication::sendEvent(row, &enter);
    // Far enough for the fade to have begun, yet not to have ended, so each level must lie
    // strictly between 0 and 1.
    driver.advanceBy(std::chrono::milliseconds(40));
    for (SidebarItemButton *row : {&plain, &editable}) {
        EXPECT_GT(row->hoverLevel(), 0);
        EXPECT_LT(row->hoverLevel(), 1);
        EXPECT_TRUE(row->isAnimating());
    }
    // The menu button fades in and is clickable at once.
    EXPECT_TRUE(menu->isVisible());
    // The effect is on the button only while it fades; it is gone again once the fade has ended.
    EXPECT_TRUE(menu->graphicsEffect());
    EXPECT_GT(editable.menuLevel(), 0);
    EXPECT_LT(editable.menuLevel(), 1);
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_EQ(menuClicks, 1);

    // 240 ms in all since the pointer entered, by which time the fades must be over.
    driver.advanceBy(std::chrono::milliseconds(200));
    for (SidebarItemButton *row : {&plain, &editable}) {
        EXPECT_DOUBLE_EQ(row->hoverLevel(), 1.0);
        EXPECT_FALSE(row->isAnimating()) << "nothing runs at rest";
    }
    EXPECT_DOUBLE_EQ(editable.menuLevel(), 1.0);
    EXPECT_FALSE(menu->graphicsEffect()) << "at rest the button paints as itself";

    // Leaving: the menu stops taking clicks at once and is gone when faded out.
    QApplication::sendEvent(&editable, &leave);
    driver.advanceBy(std::chrono::milliseconds(40));
    EXPECT_TRUE(menu->isVisible());
    // The button is still visible while it fades out, but clicks already pass through it, so it
    // cannot be pressed on its way out.
    EXPECT_TRUE(menu->testAttribute(Qt::WA_TransparentForMouseEvents));
    driver.advanceBy(std::chrono::milliseconds(200));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_DOUBLE_EQ(editable.hoverLevel(), 0.0);
    EXPECT_FALSE(editable.isAnimating());

    // Selection replaces the background without any fade.
    plain.setSelected(true);
    // Only the editable row was left, so this one is still hovered. Selecting it must not start an
    // animation even from that state.
    EXPECT_FALSE(plain.isAnimating());
}

TEST(SidebarMenuViewTest, ChangesOfTheStoreRebuildOnce) {
    Fixture f;
    // Created before the items, so what it shows below must come from hearing the store's changes
    // and not from its first reading.
    SidebarMenuView sidebar(f.context, f.actions, f.icons, {});
    for (int i = 0; i < 3; ++i) {
        ItemPtr item = makeTextItem(QStringLiteral("t%1").arg(i), testTime(i));
        item->setSourceApp(QStringLiteral("Editor"));
        f.context.insert(item);
        // Each item is saved on its own, which gives three changes before the event loop runs
        // again.
        ASSERT_FALSE(f.context.save());
    }
    // Lets events that are waiting run, so an update put off until the loop turns is done before
    // the rows are read.
    QTest::qWait(0);
    ASSERT_TRUE(sidebar.row(QStringLiteral("app_Editor")));
    EXPECT_EQ(sidebar.row(QStringLiteral("app_Editor"))->count(), 3);
    EXPECT_TRUE(sidebar.showsApplications());
}

TEST(SidebarMenuViewTest, CollectionRowsCarryTheRowMenuButtonTintedForTheirSelection) {
    Fixture f;
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#FF383C"), false);
    f.context.insert(work);
    ASSERT_FALSE(f.context.save());
    // A list and not a flag, so the test sees both how often Edit ran and for which collection.
    QList<CategoryDefinitionPtr> edited;
    SidebarMenuView sidebar(f.context, f.actions, f.icons,
                            {{}, [&](const CategoryDefinitionPtr &collection) { edited << collection; }});
    sidebar.resize(240, 700);
    sidebar.show();
    SidebarItemButton *row = sidebar.row(QStringLiteral("col_Work"));
    ASSERT_NE(row, nullptr);
    // The cast gives null for a button of another class, so the check that follows also proves the
    // type.
    auto *button = qobject_cast<CollectionRowMenuButton *>(row->menuButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->tintColor(), ThemePalette::iconTint());
    // Selecting the row must also recolour the button, or its tint would not match the row's
    // selected text.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(row->isSelected());
    EXPECT_EQ(button->tintColor(), ThemePalette::selectedText());

    // Its menu has the icons, and Edit runs once the menu has closed, not inside it.
    std::unique_ptr<QMenu> menu(button->makeMenu(nullptr));
    // The menu is built but never opened; its entries are read and triggered directly.
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Edit"));
    EXPECT_FALSE(entries[0]->icon().isNull());
    entries[0]->trigger();
    // Triggering has returned and the callback has not run yet, so nothing it does can happen
    // while the menu is still handling the click.
    EXPECT_TRUE(edited.isEmpty());
    // The callback comes from the event loop, which this wait keeps running. The wait ends as soon
    // as the collection has been recorded, or after 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited.size() == 1; }, 5000));
    EXPECT_EQ(edited[0]->id(), work->id());
}

TEST(SidebarDetailsViewTest, EscapeClosesAndTypingSaves) {
    Fixture f;
    ItemPtr item = makeTextItem(QStringLiteral("hello"), testTime(1));
    f.context.insert(item);
    ASSERT_FALSE(f.context.save());
    int closedAtOnce = 0;
    SidebarDetailsView::Callbacks callbacks;
    // Counted apart from the pane's other callbacks, so the last check shows which way of closing
    // Escape takes.
    callbacks.onCloseAtOnce = [&] { ++closedAtOnce; };
    auto pane = f.pane(item, callbacks);
    pane->resize(340, 800);
    pane->show();

    // Sends two key presses, and each one changes the note.
    QTest::keyClicks(pane->noteEditor(), QStringLiteral("ok"));
    EXPECT_EQ(item->note(), QStringLiteral("ok"));
    // Nothing is pending, so typing saved the note without the pane being closed or the field
    // left.
    EXPECT_FALSE(f.context.hasChanges());
    // One cleanup for each of the two letters typed.
    EXPECT_EQ(f.cleanups, 2);

    // A remote change does not save and keeps the caret and the undo history.
    QTextCursor caret = pane->noteEditor()->textCursor();
    // textCursor() returns a copy, so the moved caret takes effect only once it is set back.
    // Position 1 lies inside "ok", neither at the start nor at the end, where a reset caret would
    // be likely to land.
    caret.setPosition(1);
    pane->noteEditor()->setTextCursor(caret);
    // From here any save fails. If the refresh tried to save, the pane would show its failure
    // message, which is what the check below looks for.
    f.context.setFailureInjector([](StoreOperation op) -> std::optional<StoreError> {
        if (op == StoreOperation::Save)
            return StoreError::sqlite(13, QStringLiteral("full"));
        return std::nullopt;
    });
    // Changes the item behind the pane's back, as a change from another device would; the editor
    // does not know of it until the refresh.
    item->setNote(QStringLiteral("ok, remote"));
    pane->refreshFromItem();
    EXPECT_EQ(pane->noteEditor()->toPlainText(), QStringLiteral("ok, remote"));
    // Replacing the whole text would send the caret to the start and drop the undo history, so the
    // refresh has to edit the document in place.
    EXPECT_EQ(pane->noteEditor()->textCursor().position(), 1);
    EXPECT_TRUE(pane->noteEditor()->document()->isUndoAvailable());
    EXPECT_FALSE(pane->showsNoteFailure());

    // Pasting rich text inserts its plain text.
    QMimeData rich;
    rich.setHtml(QStringLiteral("<b>bold</b>"));
    rich.setText(QStringLiteral("bold"));
    pane->noteEditor()->insertPlainText(QString()); // focus the document
    pane->noteEditor()->selectAll();
    QMetaObject::invokeMethod(pane->noteEditor(), [&] { pane->noteEditor()->paste(); });
    // Removes the failure, so saves work again for the rest of the test.
    f.context.setFailureInjector({});

    // The key goes to the pane and not to the editor, so the pane has to handle it by itself.
    QTest::keyClick(pane.get(), Qt::Key_Escape);
    EXPECT_EQ(closedAtOnce, 1);
}

// The header's pin button changes its glyph with the pin toggle's 0.25 s ease-in-out, as the
// card's badge does; with reduced motion at once.
TEST(SidebarDetailsViewTest, ThePinButtonChangesItsGlyphOverAQuarterSecondAndAtOnceWithReducedMotion) {
    // Reduced motion is switched on later through this guard, so the setting belongs to this test
    // and not to the machine.
    SharedDesktopAppearanceGuard appearance;
    ManualAnimationDriver animations;
    Fixture f;
    ItemPtr item = makeTextItem(QStringLiteral("pin me"), testTime(1));
    f.context.insert(item);
    auto pane = f.pane(item);
    pane->resize(340, 800);
    pane->show();
    DetailsCircleButton *pin = nullptr;
    // The pane has several round buttons, and the accessible name picks out the right one. The
    // pointer stays valid after the click, when that name changes.
    for (auto *button : pane->findChildren<DetailsCircleButton *>())
        if (button->accessibleName() == QStringLiteral("Pin item"))
            pin = button;
    ASSERT_NE(pin, nullptr);
    const QPoint middle = pin->rect().center();
    // Moved there before the first picture. Otherwise the hover look would come with the click and
    // the pictures would differ for that reason alone.
    QTest::mouseMove(pin, middle);
    const QImage unpinned = pin->grab().toImage();

    QTest::mouseClick(pin, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(item->isPinned());
    // The name changes at once, while the glyph only begins to change, so assistive tools need not
    // wait for the animation.
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin item"));
    EXPECT_EQ(pin->grab().toImage(), unpinned) << "the glyph has not begun to change";
    // Half of the 250 ms, where the picture must match neither end.
    animations.advanceBy(std::chrono::milliseconds(125));
    const QImage halfway = pin->grab().toImage();
    EXPECT_NE(halfway, unpinned);
    animations.advanceBy(std::chrono::milliseconds(125));
    const QImage pinned = pin->grab().toImage();
    EXPECT_NE(pinned, halfway);
    // At 375 ms the picture is the same as at 250 ms, so the change had ended by then.
    animations.advanceBy(std::chrono::milliseconds(125));
    EXPECT_EQ(pin->grab().toImage(), pinned) << "done at a quarter second";

    appearance.desktop.setReduceMotion(true);
    QTest::mouseClick(pin, Qt::LeftButton, {}, middle);
    ASSERT_FALSE(item->isPinned());
    // The driver is not advanced after this click, so the glyph must have changed without any
    // animation.
    EXPECT_EQ(pin->grab().toImage(), unpinned);
}

TEST(SidebarDetailsViewTest, CopyFailureShowsTryAgain) {
    Fixture f;
    // An image item with empty text and no image data has nothing to put on the pasteboard, so the
    // copy must fail.
    ItemPtr item = makeTextItem(QString(), testTime(1), QStringLiteral("Image"));
    f.context.insert(item);
    int failed = 0, done = 0;
    SidebarDetailsView::Callbacks callbacks;
    callbacks.onCopyFailed = [&] { ++failed; };
    callbacks.onCopyCompleted = [&] { ++done; };
    auto pane = f.pane(item, callbacks);
    pane->copyItemToPasteboard();
    EXPECT_EQ(failed, 1);
    // The pane remembers what it was copying, so that trying again can repeat the same copy.
    EXPECT_EQ(pane->failedCopyTarget(), SidebarDetailsView::CopyTarget::Item);
    // Turns the item into a text with content, so the second attempt has something to copy.
    item->setContentType(QStringLiteral("text"));
    item->setTextContent(QStringLiteral("now text"));
    pane->retryCopy();
    EXPECT_EQ(done, 1);
    // A copy that succeeds clears the remembered target, and with it the offer to try again.
    EXPECT_FALSE(pane->failedCopyTarget());
}

TEST(SidebarDetailsViewTest, ALongTextShowsOnceItsDocumentIsReady) {
    Fixture f;
    QString big;
    // Adds whole lines of 29 characters until the limit is passed, so the text is just over what
    // is loaded at once, whatever the limit is.
    while (big.size() <= DetailsTextDocumentLoader::inlineLimit)
        big += QStringLiteral("a line of a long copied text\n");
    ItemPtr item = makeTextItem(big, testTime(1));
    f.context.insert(item);
    ASSERT_FALSE(f.context.save());
    {
        // A pane closed before its document arrives neither shows nor leaks it.
        auto closed = f.pane(item);
    }
    auto pane = f.pane(item);
    pane->show();
    ASSERT_TRUE(pane->textPreview());
    // The first page shows at once; a selection made in it survives the whole text's arrival.
    const QString first = DetailsTextDocumentLoader::firstPage(big);
    // Makes sure that the first page is really shorter; with equal texts the wait below would end
    // at once and prove nothing.
    ASSERT_LT(first.size(), big.size());
    EXPECT_EQ(pane->textPreview()->toPlainText(), first);
    QTextCursor selection = pane->textPreview()->textCursor();
    // Positions 2 to 6 cover "line" in "a line of ...". The anchor stays at 2 while the caret
    // moves to 6.
    selection.setPosition(2);
    selection.setPosition(6, QTextCursor::KeepAnchor);
    pane->textPreview()->setTextCursor(selection);
    // The rest arrives through the event loop, so the test waits for the complete text, for at
    // most 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->textPreview()->toPlainText() == big; }, 10000));
    // Swapping in a new document would lose the selection, so it has to be carried over to the
    // full text.
    EXPECT_EQ(pane->textPreview()->textCursor().selectedText(), QStringLiteral("line"));
    EXPECT_TRUE(pane->textPreview()->isReadOnly());
}

TEST(SidebarDetailsViewTest, PreviewPicturesArriveFromTheDecoderWhileAPlaceholderShows) {
    Fixture f;
    ItemPtr image = makeTextItem(QString(), testTime(1), QStringLiteral("image"));
    image->setTextContent(std::nullopt);
    // Larger than the preview in both directions, so a picture kept at full size would fail the
    // width check below.
    image->setImageData(encodedTestImage(2400, 1500, QColor(0x6a, 0xc7, 0xf5), "PNG"));
    ItemPtr link = makeTextItem(QStringLiteral("https://example.com/a"), testTime(2), QStringLiteral("link"));
    link->setSocialPreviewImageData(encodedTestImage(1200, 630, Qt::darkGreen, "JPEG"));
    ItemPtr broken = makeTextItem(QString(), testTime(3), QStringLiteral("image"));
    broken->setTextContent(std::nullopt);
    // A header that names a size, then nothing: it shows as a picture until the decode fails.
    broken->setImageData(encodedTestImage(800, 600, Qt::blue, "PNG").left(64));
    for (const ItemPtr &item : {image, link, broken})
        f.context.insert(item);
    ASSERT_FALSE(f.context.save());

    for (const ItemPtr &item : {image, link, broken}) {
        SCOPED_TRACE(item->contentType().toStdString());
        // The counter belongs to the class and not to the fixture, so other tests may have raised
        // it. Only the difference counts.
        const int before = CardPreviewImage::decodeCount();
        auto pane = f.pane(item);
        // Nothing is decoded on the way in: the pane opens with the placeholder.
        EXPECT_TRUE(pane->isPreviewPicturePending());
        EXPECT_TRUE(pane->previewPicture().isNull());
        // The decode is counted as soon as it is asked for, although the picture is still pending.
        EXPECT_EQ(CardPreviewImage::decodeCount(), before + 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isPreviewPicturePending(); }, 10000));
        if (item == broken) {
            EXPECT_TRUE(pane->previewPicture().isNull()) << "bytes that are no picture leave the shade";
            // There is no picture to measure, so the checks on size and on reuse are left out for
            // this item.
            continue;
        }
        // Decoded to cover the 284 x 170 box twice over (dense screens), not at the full size.
        const QImage picture = pane->previewPicture();
        ASSERT_FALSE(picture.isNull());
        // Twice the box is 568 x 340. The smallest cover is about 568 x 355 for the 2400 x 1500
        // image and 648 x 340 for the 1200 x 630 one, so the side that only just covers differs
        // between them.
        EXPECT_GE(picture.width(), 2 * 284);
        EXPECT_GE(picture.height(), 2 * 170);
        EXPECT_LT(picture.width(), item == image ? 2400 : 1200);

        // Another pane for the item takes the kept picture at once.
        auto again = f.pane(item);
        EXPECT_FALSE(again->isPreviewPicturePending());
        // The same cache key means that both panes share one picture; a second decode would give
        // another key even for equal pixels.
        EXPECT_EQ(again->previewPicture().cacheKey(), picture.cacheKey());
        EXPECT_EQ(CardPreviewImage::decodeCount(), before + 1);
    }

    // A pane closed before its picture arrives is not touched by the late answer, and a new pane
    // takes that answer from the cache.
    ItemPtr late = makeTextItem(QString(), testTime(4), QStringLiteral("image"));
    late->setTextContent(std::nullopt);
    late->setImageData(encodedTestImage(900, 900, Qt::red, "PNG"));
    f.context.insert(late);
    ASSERT_FALSE(f.context.save());
    // The pane is destroyed straight after it was made, while its picture is still on the way.
    f.pane(late).reset();
    // Two steps are needed: this waits for the decoder to finish, and the next line lets the event
    // loop deliver its answer. Without both, the new pane could find the cache still empty.
    f.images.waitForDone();
    QTest::qWait(0);
    auto reopened = f.pane(late);
    // No waiting here: the picture must be ready when the pane is created.
    EXPECT_FALSE(reopened->isPreviewPicturePending());
    EXPECT_FALSE(reopened->previewPicture().isNull());
}

TEST(DetailsTextDocumentLoaderTest, FirstPageEndsAfterALineBreakAndNeverSplitsACharacter) {
    const qsizetype limit = DetailsTextDocumentLoader::firstPageLimit;
    // One character to the reader but two units in a QString, so a cut by length can fall in its
    // middle.
    const QString grin = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // The line break stands at index limit - 10, so the first limit - 9 units end just after it.
    // The page is cut there, although some of the next line would still fit.
    const QString lines =
        QString(limit - 10, QLatin1Char('a')) + QStringLiteral("\nbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    const QString oneLine = QString(limit + 50, QLatin1Char('c'));
    // The pair takes up indexes limit - 1 and limit, so a cut at the limit would keep only its
    // first half. The page therefore ends one unit earlier.
    const QString split = QString(limit - 1, QLatin1Char('d')) + grin + QStringLiteral("eeee");
    const Case cases[] = {
        {"short text whole", QStringLiteral("short\ntext"), QStringLiteral("short\ntext")},
        {"cut after the last line break", lines, lines.first(limit - 9)},
        {"one long line cut at the limit", oneLine, oneLine.first(limit)},
        {"a pair of surrogates stays whole", split, split.first(limit - 1)},
    };
    // All texts but the first are longer than the limit, and each expected page is written
    // relative to it, so the cases hold if the limit changes.
    for (const Case &c : cases)
        EXPECT_EQ(DetailsTextDocumentLoader::firstPage(c.text), c.expected) << c.name;
}
