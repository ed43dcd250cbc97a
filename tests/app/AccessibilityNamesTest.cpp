// What assistive technologies find on each surface: the names and roles of its controls, painted
// or not, read through QAccessible the way a screen reader walks a window.

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardActions.h"
#include "cards/CardPreviewImage.h"
#include "cards/CardRelativeTime.h"
#include "cards/CollectionCreationModal.h"
#include "cards/CollectionRowMenuButton.h"
#include "cards/KestrovaCardView.h"
#include "cards/ManageCollectionsModal.h"
#include "dashboard/DashboardTopbar.h"
#include "dashboard/DashboardUpdateButton.h"
#include "fastpaste/HUDOperationFeedback.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "ui/SidebarSearchField.h"
#include "ui/SourceAppIcon.h"

#include "support/AccessibleTree.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/TestStore.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Holds the services a card needs, built over fakes, and records what cards report. Each member is
// handed references or pointers to members declared above it, so the declaration order is also the
// construction order and must be kept. Cards made by a test use these members and have to be
// destroyed before the fixture is; a test's local variables are.
class AccessibilityNamesTest : public ::testing::Test {
protected:
    // The callbacks note the item's text instead of acting, so a delete reported here removes
    // nothing from the store. An item without text is noted as an empty string, which keeps one
    // entry for each call.
    AccessibilityNamesTest() {
        callbacks.onDelete = [this](const ItemPtr &item) { deleted << item->textContent().value_or(""); };
        callbacks.onSelect = [this](const ItemPtr &item) { selected << item->textContent().value_or(""); };
    }

    // Each item is dated one second after the one before: the first gets testTime(1), the second
    // testTime(2), so no two share a time. The app name set here turns up again in the card's
    // accessible name.
    ItemPtr addItem(const QString &text, const QList<CategoryDefinitionPtr> &in = {}) {
        ItemPtr item = makeTextItem(text, testTime(++seconds));
        item->setSourceApp(QStringLiteral("Notes"));
        context.insert(item);
        item->setCategories(in);
        return item;
    }
    // The collection has to be in the context before an item is put into it, which is why tests
    // call this first and pass the result to addItem().
    CategoryDefinitionPtr addCollection(const QString &name) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, QStringLiteral("#0088FF"), false);
        context.insert(collection);
        return collection;
    }

    // The card is shown because the tests look names up among the shown elements only. It works
    // with pointers to the fixture's services, so the caller owns a card that must not outlive the
    // fixture.
    std::unique_ptr<KestrovaCardView> makeCard(const ItemPtr &item) {
        auto card = std::make_unique<KestrovaCardView>(callbacks, services);
        card->bind(item, nullptr, false, false);
        card->show();
        return card;
    }
    // A real pointer move over the card's preview.
    static void hover(KestrovaCardView &card) {
        // The point is measured from the painted card and not from the widget's corner, so a
        // margin around the card does not matter: with a card rectangle starting at (8, 8) the
        // pointer would be at (28, 28).
        const QPointF at = card.cardRect().topLeft() + QPointF(20, 20);
        QMouseEvent move(QEvent::MouseMove, at, card.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sending the event, rather than posting it, means the card has handled the move by the
        // time hover() returns. The tests can look for the buttons at once, without running the
        // event loop.
        QApplication::sendEvent(&card, &move);
    }

    TestStore store;
    ModelContext &context = store.context();
    // Counts the items made so far and gives each its date.
    qint64 seconds = 0;
    FakePasteboard pasteboard;
    FakeNotificationCenter center;
    FakeClock clock;
    ToastWindowManager manager{center, clock};
    PasteboardWriter writer{pasteboard, manager, clock};
    // The link opener reports success for every address and opens nothing, so no browser starts
    // during a test.
    CardActions actions{writer, [](const QUrl &) { return true; }};
    CardPreviewImage images;
    CardRelativeTime time;
    DesktopEntryIndex applications{DesktopEntryIndex::standardApplicationFolders()};
    SourceAppIconProvider icons{applications, &clock};
    CardServices services{&actions, &images, &time, &icons};
    KestrovaCardCallbacks callbacks;
    QStringList deleted;
    QStringList selected;
};

TEST_F(AccessibilityNamesTest, EverySurfaceNamesItsControlsWithTheirRoles) {
    // One control that must be found by its exact name, with exactly one match of the given role.
    struct Expected {
        QString name;
        QAccessible::Role role;
        // A state the control must carry (checked, mixed, selected), if any.
        std::function<bool(const QAccessible::State &)> state;
    };
    struct Case {
        const char *surface;
        // A function and not a finished widget, so that each surface is made only when its turn
        // comes and is gone before the next one is built.
        std::function<std::unique_ptr<QWidget>()> build;
        QList<Expected> expected;
        // Names that must not be exposed on this surface as built.
        QStringList absent;
    };
    const auto checked = [](const QAccessible::State &s) { return bool(s.checked); };
    // Checked must be clear as well, so a box that is simply ticked does not pass for a mixed one.
    const auto mixed = [](const QAccessible::State &s) { return bool(s.checkStateMixed) && !s.checked; };

    // The builders capture the fixture and run in the loop below, in this order. Items and
    // collections they add stay in the shared store for the later cases, so a case may rely only
    // on what it adds itself.
    const Case cases[] = {
        {"a card at rest, pinned",
         [&] {
             // The pin mark is exposed as a graphic because it only informs. The buttons are
             // listed as absent since they come with the pointer.
             ItemPtr item = addItem(QStringLiteral("Meeting notes"));
             item->setPinned(true);
             // Ownership passes on as a plain widget, which the loop deletes through QWidget's
             // virtual destructor.
             return std::unique_ptr<QWidget>(makeCard(item).release());
         },
         {{QStringLiteral("Pinned item"), QAccessible::Graphic, {}}},
         {QStringLiteral("Delete item"), QStringLiteral("Pin item"), QStringLiteral("Item actions")}},
        {"a hovered card",
         [&] {
             auto card = makeCard(addItem(QStringLiteral("Quarterly report")));
             hover(*card);
             return std::unique_ptr<QWidget>(card.release());
         },
         {{QStringLiteral("Delete item"), QAccessible::Button, {}},
          {QStringLiteral("Pin item"), QAccessible::Button, {}},
          {QStringLiteral("Item actions"), QAccessible::Button, {}}},
         {QStringLiteral("Pinned item")}},
        {"a hovered pinned card",
         [&] {
             // Hovering swaps the passive pin mark for a button that undoes the pin, so both the
             // mark's name and the opposite action must be gone.
             ItemPtr item = addItem(QStringLiteral("Pinned text"));
             item->setPinned(true);
             auto card = makeCard(item);
             hover(*card);
             return std::unique_ptr<QWidget>(card.release());
         },
         {{QStringLiteral("Unpin item"), QAccessible::Button, {}}},
         {QStringLiteral("Pinned item"), QStringLiteral("Pin item")}},
        {"the top bar in edit mode while searching",
         [&] {
             auto bar = std::make_unique<DashboardTopbar>(DashboardTopbar::Callbacks{}, nullptr, &clock);
             // Of the three selected items one is pinned and two are not, so pinning and unpinning
             // both make sense and both buttons are expected. The counts also make up the names:
             // "3 of 12 selected" in the title and "Delete 3" on the button.
             bar->setValues({.title = QStringLiteral("Links"),
                             .itemCount = 12,
                             .isEditing = true,
                             .selectedCount = 3,
                             .selectedPinnedCount = 1,
                             .isFiltering = true});
             bar->resize(900, 56);
             bar->show();
             return std::unique_ptr<QWidget>(bar.release());
         },
         {{QStringLiteral("Links, 3 of 12 selected in search results"), QAccessible::StaticText, {}},
          {QStringLiteral("Select All"), QAccessible::Button, {}},
          {QStringLiteral("Pin"), QAccessible::Button, {}},
          {QStringLiteral("Unpin"), QAccessible::Button, {}},
          {QStringLiteral("Manage Collections"), QAccessible::Button, {}},
          {QStringLiteral("Delete 3"), QAccessible::Button, {}},
          {QStringLiteral("Done"), QAccessible::Button, {}}},
         {}},
        {"the update button",
         [&] {
             auto button = std::make_unique<DashboardUpdateButton>(
                 AvailableAppUpdate{QStringLiteral("2.4"), QStringLiteral("310")}, [] {}, nullptr, &clock);
             button->show();
             return std::unique_ptr<QWidget>(button.release());
         },
         {{QStringLiteral("Update Kestrova"), QAccessible::Button, {}}},
         {}},
        {"the new collection dialog",
         [&] {
             // The starting colour is the one the dialog names Red. The chosen swatch is therefore
             // expected as a ticked check box, while Blue, not chosen, is a plain button.
             auto modal = std::make_unique<CollectionCreationModal>(QStringList(), QString(),
                                                                    QStringLiteral("#FF383C"), false,
                                                                    CollectionCreationModal::Actions{});
             modal->show();
             return std::unique_ptr<QWidget>(modal.release());
         },
         {{QStringLiteral("Close"), QAccessible::Button, {}},
          {QStringLiteral("Red"), QAccessible::CheckBox, checked},
          {QStringLiteral("Blue"), QAccessible::Button, {}}},
         {}},
        {"the manage collections dialog",
         [&] {
             CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
             // Only the first of the two items belongs to Work. One of two is neither all nor
             // none, so the collection's box must report the mixed state.
             const QList<ItemPtr> items{addItem(QStringLiteral("a"), {work}), addItem(QStringLiteral("b"))};
             auto modal = std::make_unique<ManageCollectionsModal>(items, QList<CategoryDefinitionPtr>{work},
                                                                   ManageCollectionsModal::Actions{});
             modal->show();
             return std::unique_ptr<QWidget>(modal.release());
         },
         {{QStringLiteral("Close"), QAccessible::Button, {}},
          {QStringLiteral("Work"), QAccessible::CheckBox, mixed}},
         {}},
        {"a sidebar collection row's menu",
         [&] {
             auto button = std::make_unique<CollectionRowMenuButton>(CollectionRowMenuButton::Actions{},
                                                                     ThemeColor::fixed(Qt::black));
             button->show();
             return std::unique_ptr<QWidget>(button.release());
         },
         {{QStringLiteral("Collection actions"), QAccessible::Button, {}}},
         {}},
        {"the search field with text",
         [&] {
             auto field = std::make_unique<SidebarSearchField>(QStringLiteral("Search"));
             // The clear button is expected for a field with something in it, so the text is set
             // before the names are read.
             field->setText(QStringLiteral("report"));
             field->resize(240, 32);
             field->show();
             return std::unique_ptr<QWidget>(field.release());
         },
         {{QStringLiteral("Clear search"), QAccessible::Button, {}}},
         {}},
        {"the Fast Paste operation banner",
         [&] {
             auto banner = std::make_unique<HUDOperationFeedback>(
                 QStringLiteral("Couldn't paste"), [] {}, [] {}, std::nullopt);
             banner->show();
             return std::unique_ptr<QWidget>(banner.release());
         },
         {{QStringLiteral("Dismiss message"), QAccessible::Button, {}}},
         {}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.surface);
        // The surface lives for one round of the loop. The interfaces found below belong to it and
        // must not be kept beyond that.
        const std::unique_ptr<QWidget> surface = c.build();
        // Gathered only for the failure message, which then lists what the surface does expose.
        const QStringList names = AccessibleTree::shownNames(surface.get());
        for (const Expected &expected : c.expected) {
            SCOPED_TRACE(expected.name.toStdString());
            QList<QAccessibleInterface *> found = AccessibleTree::shownNamed(surface.get(), expected.name);
            // A failed ASSERT leaves the whole test, so the surfaces after this one are not
            // checked in that run.
            ASSERT_FALSE(found.isEmpty()) << names.join(QStringLiteral(" | ")).toStdString();
            // Other elements may carry the same name, such as a label beside its button. Only
            // those of the expected role are counted, and one must remain.
            found.removeIf([&](QAccessibleInterface *iface) { return iface->role() != expected.role; });
            ASSERT_EQ(found.size(), 1) << "one control of the role";
            // An empty function converts to false, so controls listed with {} are not asked about
            // their state.
            if (expected.state) {
                EXPECT_TRUE(expected.state(found.first()->state()));
            }
        }
        for (const QString &name : c.absent)
            EXPECT_TRUE(AccessibleTree::shownNamed(surface.get(), name).isEmpty()) << name.toStdString();
    }
}

// The card's own name is what it shows; its painted buttons act through their interfaces as a
// click on them would.
TEST_F(AccessibilityNamesTest, ACardsPaintedButtonsDeleteAndPinThroughTheirActions) {
    // The run of spaces and the line break must each become a single space in the spoken name,
    // while the item's own text keeps them.
    ItemPtr item = addItem(QStringLiteral("Quarterly   report\nfor the board"));
    auto card = makeCard(item);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(card.get());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Name),
              QStringLiteral("Quarterly report for the board, Notes, ") + card->relativeTimeText());
    EXPECT_EQ(iface->childCount(), 0) << "no buttons before the pointer comes";

    // The card's own press selects its item.
    ASSERT_TRUE(iface->actionInterface());
    // The press reaches onSelect, which records the raw text, line break included.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, QStringList{item->textContent().value()});

    hover(*card);
    // The button is looked up afresh by name on each call, because pinning renames it. A failed
    // ASSERT in here ends only this lambda; the test goes on, and the expectation after the call
    // then fails too.
    const auto press = [&](const QString &name) {
        const QList<QAccessibleInterface *> found = AccessibleTree::shownNamed(card.get(), name);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QAccessibleActionInterface *action = found.first()->actionInterface();
        ASSERT_TRUE(action);
        EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
        EXPECT_FALSE(found.first()->rect().isEmpty());
        // Both rectangles are in screen coordinates, so they can be compared directly. A button
        // reported outside its card would send a screen reader's focus frame to the wrong place.
        EXPECT_TRUE(iface->rect().contains(found.first()->rect()));
        action->doAction(QAccessibleActionInterface::pressAction());
    };

    press(QStringLiteral("Pin item"));
    EXPECT_TRUE(item->isPinned());
    // The same button now says what it will do next.
    press(QStringLiteral("Unpin item"));
    EXPECT_FALSE(item->isPinned());

    // Pinning changed the item itself, whereas deleting is only reported through onDelete, so the
    // recorded text is the evidence here.
    press(QStringLiteral("Delete item"));
    EXPECT_EQ(deleted, QStringList{item->textContent().value()});
}

} // namespace
