// The card widget, offscreen: hover, clicks, menus and pictures.

#include "cards/KestrovaCardView.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardActions.h"
#include "cards/CardMenuButton.h"
#include "cards/CardPreviewImage.h"
#include "cards/CardRelativeTime.h"
#include "cards/CollectionMembershipCheckbox.h"
#include "cards/CollectionRowMenuButton.h"
#include "cards/StablePreviewImage.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/ManualAnimationDriver.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "ui/PointingHandButton.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Each call makes a separate item with its own random id, even for equal contents. The timestamp
// lies 90 seconds back, which the card words as "1 min. ago".
ItemPtr makeItem(const QString &type, const std::optional<QString> &text,
                 const std::optional<QByteArray> &image = std::nullopt) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = type,
                         .textContent = text,
                         .imageData = image,
                         .sourceApp = QStringLiteral("Notes"),
                         .timestamp = QDateTime::currentDateTimeUtc().addSecs(-90)});
}

class KestrovaCardViewTest : public ::testing::Test {
protected:
    // Every callback leaves a trace in the fixture: the item callbacks add a line to the log, and
    // the hover callback stores its arguments. Callbacks that carry the item's text use an empty
    // string for items without text, such as images.
    KestrovaCardViewTest() {
        callbacks.onSelect = [this](const ItemPtr &item) {
            log << "select " + item->textContent().value_or("");
        };
        callbacks.onToggleSelection = [this](const ItemPtr &item) {
            log << "toggle " + item->textContent().value_or("");
        };
        callbacks.onDelete = [this](const ItemPtr &item) {
            log << "delete " + item->textContent().value_or("");
        };
        callbacks.onManageCollections = [this](const ItemPtr &) { log << "collections"; };
        callbacks.onCopyCompleted = [this](const ItemPtr &) { log << "copied"; };
        // An empty function means the card withdraws its copy action. The list keeps only whether
        // there was one, while hoverAction always holds the latest, so a test can both check the
        // order of reports and run the current action.
        callbacks.onHoverCopyActionChanged = [this](const QUuid &id, const std::function<void()> &action) {
            hoverReports.append({id, bool(action)});
            hoverAction = action;
        };
    }

    // Callbacks and services go in at construction, so a test that wants to change them must do so
    // before this call. The card is not shown yet; tests that need visibility call show()
    // themselves.
    void makeCard() {
        card = std::make_unique<KestrovaCardView>(callbacks, services);
        card->move(40, 40);
    }

    // CardGeometry counts from the card's own corner, while events need widget coordinates, so the
    // card's offset inside the widget is added. With an offset of (8, 8), a button centred at (20,
    // 30) is hit at (28, 38).
    QPointF at(const QRectF &cardRect) const { return cardRect.center() + card->cardRect().topLeft(); }
    QPointF previewMiddle() const { return at(CardGeometry(card->cardWidth()).previewRect()); }

    void send(QEvent::Type type, const QPointF &position, Qt::MouseButton button = Qt::NoButton) {
        // Qt reports the buttons held after the event: a press includes its own button, a release
        // no longer does. A move is sent with none held, so it counts as a hover and not as a
        // drag.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, position, card->mapToGlobal(position), button, buttons, Qt::NoModifier);
        // Delivered straight to the card and handled before the call returns, so tests can check
        // the result on the next line. The real pointer position plays no part.
        QApplication::sendEvent(card.get(), &event);
    }
    void hover(const QPointF &position) { send(QEvent::MouseMove, position); }
    void click(const QPointF &position) {
        send(QEvent::MouseButtonPress, position, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, position, Qt::LeftButton);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(card.get(), &event);
    }

    // Declaration order matters here: the manager takes the center and the clock, the writer takes
    // the pasteboard and the manager, and the services point at the objects above them. Moving one
    // below its user would hand out an object not yet constructed.
    FakePasteboard pasteboard;
    FakeNotificationCenter center;
    FakeClock clock;
    ToastWindowManager manager{center, clock};
    PasteboardWriter writer{pasteboard, manager, clock};
    CardActions actions{writer, [](const QUrl &) { return true; }};
    CardPreviewImage images;
    CardRelativeTime time;
    DesktopEntryIndex applications{DesktopEntryIndex::standardApplicationFolders()};
    SourceAppIconProvider icons{applications, &clock};
    CardServices services{&actions, &images, &time, &icons};
    KestrovaCardCallbacks callbacks;
    QStringList log;
    QList<std::pair<QUuid, bool>> hoverReports;
    std::function<void()> hoverAction;
    // Last on purpose: members are destroyed in reverse order, so the card goes first, while the
    // services, the callbacks and the log it may still use exist.
    std::unique_ptr<KestrovaCardView> card;
};

// The card reads the type in any letter case; a type of no known kind shows as text.
TEST_F(KestrovaCardViewTest, TypeChoosesPreviewAndGlyph) {
    struct Case {
        const char *type;
        StorageContentType preview;
        const char *glyph;
    };
    const Case cases[] = {
        {"color", StorageContentType::color, "Colors"},
        {"COLOR", StorageContentType::color, "Colors"},
        {"image", StorageContentType::image, "Image"},
        {"link", StorageContentType::link, "Link"},
        {"code", StorageContentType::code, "SourceCodeSquare"},
        {"file", StorageContentType::file, "File"},
        {"text", StorageContentType::text, "TextSquare"},
        {"TEXT", StorageContentType::text, "TextSquare"},
        {"rtf", StorageContentType::text, "TextSquare"},
        {"", StorageContentType::text, "TextSquare"},
    };
    makeCard();
    // One card is bound again for each case, so a preview or glyph left over from the previous
    // type would fail the next one. The text is the same colour code throughout, which shows that
    // the type alone decides: "text" with "#336699" still gives the text preview.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        card->bind(makeItem(QString::fromLatin1(c.type), QStringLiteral("#336699")), nullptr, false, false);
        EXPECT_EQ(card->preview(), c.preview);
        EXPECT_EQ(card->typeGlyphName(), QString::fromLatin1(c.glyph));
    }
}

TEST_F(KestrovaCardViewTest, HoverSwapsTheTypeGlyphForTheMenuButtonAndHandsOverTheCopy) {
    makeCard();
    const ItemPtr item = makeItem("code", QStringLiteral("let x = 1"));
    // Pinned before binding, so the badge belongs to the card's resting state and the hover has
    // something to replace.
    item->setPinned(true);
    card->bind(item, nullptr, false, false);
    card->show();
    EXPECT_TRUE(card->showsTypeGlyph());
    EXPECT_FALSE(card->showsMenuButton());
    EXPECT_EQ(card->typeGlyphName(), QStringLiteral("SourceCodeSquare"));
    EXPECT_EQ(card->overlay(), KestrovaCardView::Overlay::pinnedBadge);

    hover(previewMiddle());
    EXPECT_TRUE(card->isHovered());
    EXPECT_FALSE(card->showsTypeGlyph());
    EXPECT_TRUE(card->showsMenuButton());
    // The pinned badge gives way to the two hover buttons.
    EXPECT_EQ(card->overlay(), KestrovaCardView::Overlay::hoverActions);
    // Exactly one report: binding and showing an unhovered card must not offer a copy action, and
    // entering it offers one once.
    ASSERT_EQ(hoverReports.size(), 1);
    EXPECT_EQ(hoverReports.last(), std::make_pair(item->id(), true));
    ASSERT_TRUE(hoverAction);
    // Runs the copy as the receiver of the callback would. The text reaches the pasteboard and the
    // completion callback fires within the call, so no event loop is needed.
    hoverAction();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("let x = 1"));
    EXPECT_EQ(log, QStringList{"copied"});

    leave();
    EXPECT_TRUE(card->showsTypeGlyph());
    EXPECT_FALSE(card->showsMenuButton());
    EXPECT_EQ(card->overlay(), KestrovaCardView::Overlay::pinnedBadge);
    EXPECT_EQ(hoverReports.last(), std::make_pair(item->id(), false));
}

TEST_F(KestrovaCardViewTest, ClickSelectsOrTogglesByMode) {
    makeCard();
    const ItemPtr item = makeItem("text", QStringLiteral("a"));
    card->bind(item, nullptr, false, false);
    card->show();
    // The middle of the preview lies clear of the hover buttons, so this click belongs to the card
    // and not to delete or pin.
    hover(previewMiddle());
    click(previewMiddle());
    EXPECT_EQ(log, QStringList{"select a"});

    log.clear();
    // The third argument turns on edit mode and the fourth marks the card as selected. The same
    // item is bound again, so only the mode accounts for the change from select to toggle.
    card->bind(item, nullptr, true, false);
    EXPECT_EQ(card->overlay(), KestrovaCardView::Overlay::selectionLayer);
    click(previewMiddle());
    // The info bar is part of the card too.
    click(at(CardGeometry(card->cardWidth()).infoBarRect()));
    EXPECT_EQ(log, (QStringList{"toggle a", "toggle a"}));

    // Outside the rounded corner nothing happens.
    log.clear();
    // The point is inside the bounding rectangle but outside the curve. For a circular corner of
    // radius r it lies (r - 1) * 1.41 from the centre, which exceeds r once r is above about 3.4;
    // with r = 10 that is 12.7 against 10.
    click(card->cardRect().topLeft() + QPointF(1, 1));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(KestrovaCardViewTest, HoverButtonsDeleteAndPin) {
    makeCard();
    const ItemPtr item = makeItem("text", QStringLiteral("a"));
    card->bind(item, nullptr, false, false);
    card->show();
    const CardGeometry geometry(card->cardWidth());
    hover(at(geometry.pinButtonRect()));
    click(at(geometry.pinButtonRect()));
    // Pinning changes the item directly and calls none of the logged callbacks, which is why the
    // log below holds the delete alone. Deleting only reports the item and leaves the removal to
    // whoever set the callback.
    EXPECT_TRUE(item->isPinned());
    click(at(geometry.deleteButtonRect()));
    EXPECT_EQ(log, QStringList{"delete a"});

    // In edit mode there are no hover buttons: a click there toggles the selection.
    log.clear();
    // The pointer has not moved since the delete click, so the hover state from before must not
    // keep the button alive once edit mode is on.
    card->bind(item, nullptr, true, true);
    click(at(geometry.deleteButtonRect()));
    EXPECT_EQ(log, QStringList{"toggle a"});
}

// How far one picture of a card has moved from another towards a third: 0 none of the way, 1 all
// of it (by the summed channel differences).
double shareOfTheWay(const QImage &from, const QImage &now, const QImage &to) {
    // Both sums run over every pixel of the first picture, so all three must have the same size.
    // If one channel goes from 100 to 200 and now stands at 125, it adds 25 to the first sum and
    // 100 to the second, a share of 0.25.
    double moved = 0;
    double whole = 0;
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x) {
            const QRgb a = from.pixel(x, y);
            const QRgb b = now.pixel(x, y);
            const QRgb c = to.pixel(x, y);
            moved +=
                std::abs(qRed(b) - qRed(a)) + std::abs(qGreen(b) - qGreen(a)) + std::abs(qBlue(b) - qBlue(a));
            whole +=
                std::abs(qRed(c) - qRed(a)) + std::abs(qGreen(c) - qGreen(a)) + std::abs(qBlue(c) - qBlue(a));
        }
    // Equal start and end pictures would divide by zero; they count as no movement.
    return whole > 0 ? moved / whole : 0;
}

// A pin toggle from the card's menu brings the pinned badge in over 0.25 s along an ease-in-out
// curve (slow to start: a quarter of the time in, well under a quarter of the way), and an unpin
// with reduced motion takes it away at once.
TEST_F(KestrovaCardViewTest, APinToggleChangesTheBadgeOverAQuarterSecondAndAtOnceWithReducedMotion) {
    SharedDesktopAppearanceGuard appearance;
    // Animation time moves only through advanceBy, so the pictures below do not depend on how fast
    // the machine runs.
    ManualAnimationDriver animations;
    const auto picture = [](KestrovaCardView &view) {
        // One fixed format without alpha lets the pictures be compared pixel by pixel.
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The end state as a card bound to a pinned item draws it.
    const ItemPtr reference = makeItem("color", QStringLiteral("#336699"));
    // Set before the bind, so this card draws the badge complete from its first paint and no
    // animation is involved.
    reference->setPinned(true);
    KestrovaCardView pinnedCard(callbacks, services);
    pinnedCard.bind(reference, nullptr, false, false);
    pinnedCard.show();
    const QImage pinned = picture(pinnedCard);

    makeCard();
    const ItemPtr item = makeItem("color", QStringLiteral("#336699"));
    // Both cards must show the same relative time; otherwise the info bar would differ too and the
    // pictures could not be told apart by the badge alone.
    item->setTimestamp(reference->timestamp());
    card->bind(item, nullptr, false, false);
    card->show();
    const QImage unpinned = picture(*card);
    ASSERT_NE(unpinned, pinned);

    // Opens the context menu at the middle of the preview, finds the entry by its title and
    // triggers it with the menu already hidden. A failed ASSERT in here leaves only the lambda, so
    // the pinned state is asserted again after each call.
    const auto toggleFromTheMenu = [&](const QString &title) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, previewMiddle().toPoint(),
                                card->mapToGlobal(previewMiddle().toPoint()));
        QApplication::sendEvent(card.get(), &event);
        QMenu *menu = card->openMenu();
        ASSERT_NE(menu, nullptr);
        QAction *entry = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == title)
                entry = action;
        ASSERT_NE(entry, nullptr) << title.toStdString();
        menu->hide();
        entry->trigger();
        // Lets anything the action has posted run before the next picture is taken.
        QCoreApplication::processEvents();
    };
    toggleFromTheMenu(QStringLiteral("Pin"));
    ASSERT_TRUE(item->isPinned());
    EXPECT_EQ(picture(*card), unpinned) << "the badge has not begun to show";
    // 62 of 250 ms is 0.248 of the time. A quadratic ease-in-out would be at 2 * 0.248 * 0.248,
    // about 0.12 of the way, which fits between the two bounds.
    animations.advanceBy(std::chrono::milliseconds(62));
    const double quarter = shareOfTheWay(unpinned, picture(*card), pinned);
    EXPECT_GT(quarter, 0.02);
    EXPECT_LT(quarter, 0.15) << "eased in: a linear change is near 0.2 here";
    // 62 + 63 = 125 ms is half the duration, where a symmetric curve has covered half the way. The
    // tolerance leaves room for rounding in the blended pixels.
    animations.advanceBy(std::chrono::milliseconds(63));
    EXPECT_NEAR(shareOfTheWay(unpinned, picture(*card), pinned), 0.5, 0.1);
    // This completes the 250 ms. The result must equal the reference exactly, so no trace of the
    // blending may remain.
    animations.advanceBy(std::chrono::milliseconds(125));
    EXPECT_EQ(picture(*card), pinned);

    appearance.desktop.setReduceMotion(true);
    toggleFromTheMenu(QStringLiteral("Unpin"));
    ASSERT_FALSE(item->isPinned());
    // The animation clock was not advanced after the unpin, so an animated change would still show
    // the badge here.
    EXPECT_EQ(picture(*card), unpinned);
}

TEST_F(KestrovaCardViewTest, HidingReportsNoHoverAction) {
    makeCard();
    const ItemPtr item = makeItem("text", QStringLiteral("a"));
    card->bind(item, nullptr, false, false);
    card->show();
    hover(previewMiddle());
    ASSERT_TRUE(hoverAction);
    // No leave event is sent: hiding alone has to end the hover, or the receiver would keep a copy
    // action for a card that is no longer visible.
    card->hide();
    EXPECT_EQ(hoverReports.last(), std::make_pair(item->id(), false));
    EXPECT_FALSE(hoverAction);
    EXPECT_FALSE(card->isHovered());
}

TEST_F(KestrovaCardViewTest, RebindingWhileHoveredMovesTheCopyActionToTheNewItem) {
    makeCard();
    const ItemPtr first = makeItem("text", QStringLiteral("first"));
    const ItemPtr second = makeItem("text", QStringLiteral("second"));
    card->bind(first, nullptr, false, false);
    card->show();
    hover(previewMiddle());
    card->bind(second, nullptr, false, false);
    // The first report comes from the hover. The bind then withdraws the first item's action
    // before it offers the second's, without any new mouse event; in the other order the
    // withdrawal would leave no action at all.
    ASSERT_GE(hoverReports.size(), 3);
    EXPECT_EQ(hoverReports[1], std::make_pair(first->id(), false));
    EXPECT_EQ(hoverReports[2], std::make_pair(second->id(), true));
    hoverAction();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("second"));
}

TEST_F(KestrovaCardViewTest, DisabledMenuButtonOpensNothing) {
    makeCard();
    card->bind(makeItem("text", QStringLiteral("a")), nullptr, false, false);
    card->show();
    const QPointF button = at(CardGeometry(card->cardWidth()).menuButtonRect());
    hover(button);
    // Makes sure the point really hits the menu button. Without this, a click beside it would also
    // open nothing and the disabled case would pass for the wrong reason.
    ASSERT_EQ(card->regionAt(button), KestrovaCardView::Region::menuButton);
    card->setEnabled(false);
    click(button);
    // The direct call has to respect the disabled state as well, because it does not pass through
    // mouse handling.
    card->openActionsMenu();
    EXPECT_EQ(card->openMenu(), nullptr);
    EXPECT_TRUE(log.isEmpty());

    card->setEnabled(true);
    // The same point now opens the menu, so it was the disabled state that held it back before.
    click(button);
    ASSERT_NE(card->openMenu(), nullptr);
    EXPECT_TRUE(card->openMenu()->isVisible());
    card->openMenu()->close();
}

TEST_F(KestrovaCardViewTest, DeferredMenuActionRunsOnceAfterTheMenuCloses) {
    makeCard();
    card->bind(makeItem("text", QStringLiteral("a")), nullptr, false, false);
    card->show();
    hover(at(CardGeometry(card->cardWidth()).menuButtonRect()));
    card->openActionsMenu();
    // The guarded pointer turns null when the menu is destroyed, which the last check relies on; a
    // plain pointer would be left dangling.
    QPointer<QMenu> menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    QAction *deleteAction = nullptr;
    for (QAction *action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == QLatin1String("Delete"))
            deleteAction = action;
    }
    EXPECT_EQ(titles, (QStringList{"Copy", "Copy as Plain Text", "Append to Previous Text Item",
                                   "Manage Collections", "Pin", "-", "Delete"}));
    ASSERT_NE(deleteAction, nullptr);
    // Choosing an entry closes the menu, then triggers it, as a click does.
    menu->hide();
    deleteAction->trigger();
    // The delete must not run inside trigger(). It waits for the event loop, so the handler is
    // free to change the card without the menu's own code still being on the stack.
    EXPECT_TRUE(log.isEmpty());
    QTest::qWait(0);
    // Handling ordinary events does not run deferred deletions outside a running event loop, so
    // they are delivered explicitly for the menu to be gone by the end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log, QStringList{"delete a"});
    QTest::qWait(10);
    EXPECT_EQ(log, QStringList{"delete a"});
    EXPECT_TRUE(menu.isNull());
}

TEST_F(KestrovaCardViewTest, ContextMenuCopiesAtOnceAndOffersNoAppendOntoItself) {
    makeCard();
    const ItemPtr item = makeItem("link", QStringLiteral("https://example.org"));
    // The second argument is the item that an append would go to. Passing the card's own item sets
    // up the case where the text would be added to itself.
    card->bind(item, item, false, false);
    card->show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, previewMiddle().toPoint(),
                            card->mapToGlobal(previewMiddle().toPoint()));
    QApplication::sendEvent(card.get(), &event);
    QMenu *menu = card->openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles << action->text();
        if (action->text() == QLatin1String("Append to Previous Text Item")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Open in Browser")));
    // Triggered while the menu is still open, and the log is read without processing events: a
    // copy from the context menu runs at once, unlike the delete chosen from the ellipsis menu.
    menu->actions().first()->trigger();
    EXPECT_EQ(log, QStringList{"copied"});
    menu->close();
}

TEST_F(KestrovaCardViewTest, PicturesDecodeOncePerItemAndBadBytesShowThePlaceholder) {
    makeCard();
    const ItemPtr image = makeItem("image", std::nullopt, encodedTestImage(800, 400, Qt::blue, "tiff"));
    // The counter is shared by the whole process and earlier tests may have raised it, so only the
    // difference from here is meaningful.
    const int before = CardPreviewImage::decodeCount();
    card->bind(image, nullptr, false, false);
    card->show();
    // Decoding finishes on another thread, so the test keeps the event loop running until the key
    // is no longer pending, for 5 seconds at the longest.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return card->preview() == StorageContentType::image &&
                   !images.isPending(
                       StablePreviewImage::key(*image, StablePreviewImage::Source::thumbnailOrImage));
        },
        5000));
    EXPECT_EQ(CardPreviewImage::decodeCount() - before, 1);
    // Hover, selection and rebinding decode nothing more; another card of the same item neither.
    hover(previewMiddle());
    card->bind(image, nullptr, false, true);
    card->bind(makeItem("text", QStringLiteral("t")), nullptr, false, false);
    card->bind(image, nullptr, false, false);
    // This second card gets the same services and so the same picture cache, where the item's
    // picture is already present.
    KestrovaCardView other(callbacks, services);
    other.bind(image, nullptr, false, false);
    // A needless decode would start in the background, so it gets time to show up in the count.
    QTest::qWait(20);
    EXPECT_EQ(CardPreviewImage::decodeCount() - before, 1);

    const ItemPtr broken = makeItem("image", std::nullopt, QByteArray("not an image"));
    other.bind(broken, nullptr, false, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !images.isPending(
                StablePreviewImage::key(*broken, StablePreviewImage::Source::thumbnailOrImage));
        },
        5000));
    const CardPreviewImage::Picture *picture = images.picture(
        StablePreviewImage::key(*broken, StablePreviewImage::Source::thumbnailOrImage), QSizeF(273, 157), 1);
    // A failed decode still leaves an entry, one with a null image. That tells bytes that cannot
    // be read from a picture that has not been decoded yet, and lets the card settle on its
    // placeholder.
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->image.isNull());
}

// Image bytes a card has not decoded yet are read from the store by the thread that decodes them:
// the main thread's connection never reads an image.
TEST_F(KestrovaCardViewTest, StoredImageBytesAreReadOffTheMainThread) {
    // A store in a file can be opened by a second connection on the decoding thread, whereas a
    // plain in-memory SQLite database belongs to a single connection.
    TestStore store(TestStore::Kind::File);
    const ItemPtr image = makeItem("image", std::nullopt, encodedTestImage(800, 400, Qt::blue, "tiff"));
    store.context().insert(image);
    // save() returns an optional that is empty on success. The image has to be stored before the
    // trace starts, so that writing it is not recorded as a read.
    ASSERT_FALSE(store.context().save().has_value());

    QStringList mainReads; // statements of the main connection that read stored bytes
    sqlite3 *mainConnection = store.container().database().handle();
    // SQLite calls back whenever a statement starts on this connection and passes its SQL text as
    // the last argument. The lambda has to convert to a C function pointer and so cannot capture;
    // the list travels through the context pointer instead. Statements on other connections are
    // not seen.
    sqlite3_trace_v2(
        mainConnection, SQLITE_TRACE_STMT,
        [](unsigned, void *reads, void *, void *sql) {
            const QString text = QString::fromUtf8(static_cast<const char *>(sql));
            if (text.contains(QLatin1String("ZBYTES")))
                static_cast<QStringList *>(reads)->append(text);
            return 0;
        },
        &mainReads);
    makeCard();
    card->bind(image, nullptr, false, false);
    card->show();
    const QString key = StablePreviewImage::key(*image, StablePreviewImage::Source::thumbnailOrImage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isPending(key); }, 5000));
    // Ends the trace while the list still exists: mainReads is declared after the store and so
    // destroyed before it, and SQLite holds only its address.
    sqlite3_trace_v2(mainConnection, 0, nullptr, nullptr);

    EXPECT_TRUE(mainReads.isEmpty()) << mainReads.join('\n').toStdString();
    const CardPreviewImage::Picture *picture = images.picture(key, QSizeF(273, 157), 1);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->image.isNull());
    const QImage shown = card->grab().toImage();
    // The grabbed picture is in device pixels, so the logical point is scaled: at a ratio of 2,
    // (100, 80) becomes (200, 160). The source is one solid blue, so scaling or cropping cannot
    // change the colour found there.
    EXPECT_EQ(shown.pixelColor((previewMiddle() * shown.devicePixelRatio()).toPoint()), QColor(Qt::blue));
}

TEST_F(KestrovaCardViewTest, OnlyVisibleCardsTakeTheSharedTick) {
    makeCard();
    card->bind(makeItem("text", QStringLiteral("a")), nullptr, false, false);
    // Binding alone does not register the card with the shared timer; becoming visible does.
    EXPECT_EQ(time.count(), 0);
    card->show();
    EXPECT_EQ(time.count(), 1);
    EXPECT_TRUE(time.isTicking());
    // The item is 90 seconds old, and 90 / 60 rounds down to 1 minute.
    EXPECT_EQ(card->relativeTimeText(), QStringLiteral("1 min. ago"));
    card->hide();
    EXPECT_EQ(time.count(), 0);
    // The last card to leave also stops the timer, so nothing ticks while no card is visible.
    EXPECT_FALSE(time.isTicking());
}

TEST(CardRelativeTimeTest, AbbreviatedUnits) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    // The cases sit on the borders between units and show that values round down: 3599 seconds is
    // still 59 minutes, 3600 is one hour. Fourteen days become 2 weeks, and 800 days become 2
    // years. Only "day" takes a plural.
    for (const Case &c :
         {Case{0, "0 sec. ago"}, Case{59, "59 sec. ago"}, Case{60, "1 min. ago"}, Case{3599, "59 min. ago"},
          Case{3600, "1 hr. ago"}, Case{86400, "1 day ago"}, Case{3 * 86400, "3 days ago"},
          Case{14 * 86400, "2 wk. ago"}, Case{61 * 86400, "2 mo. ago"}, Case{800 * 86400, "2 yr. ago"},
          Case{-5, "in 5 sec."}}) {
        // The age is subtracted from a fixed moment, so the result does not depend on the real
        // clock. An age of -5 puts the time 5 seconds ahead and gives the "in" form.
        EXPECT_EQ(CardRelativeTime::text(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.text));
    }
}

} // namespace

// The info bar is kept as a picture between paints: every change it shows must replace it, and
// the kept picture must match what a card painted afresh shows.
TEST_F(KestrovaCardViewTest, TheKeptInfoBarFollowsTheTimeTheLookAndTheHover) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Captured by reference, so assigning to the variable later moves the time for every card that
    // uses this service.
    time.setNow([&now] { return now; });
    const ItemPtr item = makeItem("text", QStringLiteral("kept"));
    auto rendered = [](KestrovaCardView &view, qreal ratio) {
        // The picture has size times ratio pixels, and setting the same ratio on it makes the
        // painter use logical coordinates again. A new QImage has undefined contents, so it is
        // cleared first; otherwise unpainted pixels could make equal cards compare unequal.
        QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    };
    // A new card has no kept picture yet, so what it paints is the reference for the current time,
    // scheme and ratio. The scheme is forced before the bind and the first paint.
    auto fresh = [&](std::optional<ColorScheme> scheme, qreal ratio) {
        KestrovaCardView view(callbacks, services);
        ThemeEnvironment::setForcedColorScheme(&view, scheme);
        view.bind(item, nullptr, false, false);
        return rendered(view, ratio);
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // The previous round moved the time three hours on, so it is set back before a new card
        // starts.
        now = QDateTime::currentDateTimeUtc();
        makeCard();
        ThemeEnvironment::setForcedColorScheme(card.get(), ColorScheme::light);
        card->bind(item, nullptr, false, false);
        const QImage first = rendered(*card, ratio);
        EXPECT_EQ(first, fresh(ColorScheme::light, ratio));

        // The time's tick.
        now = now.addSecs(3 * 3600);
        // The card is never shown here and so gets no shared tick; the refresh is called by hand.
        // The text goes from "1 min. ago" to "3 hr. ago", since 10890 seconds is just over three
        // hours.
        card->refreshRelativeTime();
        const QImage later = rendered(*card, ratio);
        EXPECT_NE(later, first);
        EXPECT_EQ(later, fresh(ColorScheme::light, ratio));

        // The menu button under the pointer, and the bar at rest again.
        hover(previewMiddle());
        EXPECT_NE(rendered(*card, ratio), later);
        leave();
        // Compared with the picture from before the hover, so a bar kept with the menu button in
        // it would be noticed.
        EXPECT_EQ(rendered(*card, ratio), later);

        // The other scheme.
        ThemeEnvironment::setForcedColorScheme(card.get(), ColorScheme::dark);
        // The same card changes scheme after it has painted in the light one, so a kept light bar
        // would differ from the fresh dark card.
        EXPECT_EQ(rendered(*card, ratio), fresh(ColorScheme::dark, ratio));
    }
}

// The card's ellipsis, a collection row's ellipsis and the membership box take the pointing hand,
// the arrow while disabled and the press scale from the one pointing-hand button.
TEST_F(KestrovaCardViewTest, EllipsisButtonsAndTheMembershipBoxAreOnePointingHandButton) {
    makeCard();
    card->bind(makeItem("text", QStringLiteral("hello")), nullptr, false, false);
    card->show();
    // The card's own ellipsis is visible only while hovered, and the loop below asserts that each
    // control is visible.
    hover(previewMiddle());
    // The row gets no callbacks, as only its cursor and press behaviour are looked at here.
    CollectionRowMenuButton row({}, ThemePalette::mutedIcon());
    row.show();
    CollectionMembershipCheckbox box(QStringLiteral("Work"));
    box.show();

    const struct {
        const char *control;
        PointingHandButton *button;
    } cases[] = {
        {"card ellipsis", card->menuButton()},
        {"collection row ellipsis", &row},
        {"membership box", &box},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_TRUE(c.button->isVisible());
        EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
        // The scale is read between press and release, since it applies only while the button is
        // held down.
        QTest::mousePress(c.button, Qt::LeftButton, {}, c.button->rect().center());
        EXPECT_DOUBLE_EQ(c.button->drawnScale(), 0.97);
        QTest::mouseRelease(c.button, Qt::LeftButton, {}, c.button->rect().center());
        EXPECT_DOUBLE_EQ(c.button->drawnScale(), 1.0);
        // The release completes a click, which can open a menu. Every open popup is closed before
        // the next control, because a popup takes the mouse input for itself.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        c.button->setEnabled(false);
        EXPECT_EQ(c.button->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(card->menuButton()->toolTip(), QStringLiteral("Item actions"));
}
