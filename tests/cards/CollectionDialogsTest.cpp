/*
 * Drives the collection dialogs through simulated key presses and mouse clicks and checks both
 * what the widgets show and what ends up in a test store. The fixture builds collections and items
 * in one model context, and the dialogs get them together with callbacks. When the user confirms,
 * the save callback runs and its bool answer decides whether the dialog reports success or stays
 * open with an error line, a spoken message and the draft intact. Where a failed save is scripted,
 * the starting data must be saved first, so that the failure hits the dialog's own save.
 */
#include "cards/CollectionColorSwatch.h"
#include "cards/CollectionCreationModal.h"
#include "cards/CollectionErrorLine.h"
#include "cards/CollectionItemPreview.h"
#include "cards/CollectionMembershipCheckbox.h"
#include "cards/CollectionMembershipRow.h"
#include "cards/CollectionModalLayer.h"
#include "cards/CollectionNameField.h"
#include "cards/CollectionNamePlaceholder.h"
#include "cards/ManageCollectionsModal.h"
#include "model/CollectionEditing.h"
#include "model/CollectionMembership.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemedTextLine.h"

#include "support/FailureScript.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = CollectionMembershipState;

// Gives each test a fresh store, an empty collection list and an empty record of spoken messages,
// since the test framework builds a new fixture object per test.
class CollectionDialogsTest : public ::testing::Test {
protected:
    // Puts the collection into the context and also appends it to the shared list, which is what
    // the tests pass to the dialogs, so rows follow the order of these calls. Nothing is saved
    // here; a test that relies on a rollback has to save the context itself.
    CategoryDefinitionPtr addCollection(const QString &name, const QString &hex = QStringLiteral("#0088FF")) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, hex, false);
        context.insert(collection);
        collections << collection;
        return collection;
    }
    // The counter is raised before use, so the first item gets testTime(1), the second
    // testTime(2), and no two items are made from the same time value. The item goes into the
    // context before its collections are set.
    ItemPtr addItem(const QString &text, const QList<CategoryDefinitionPtr> &in = {}) {
        ItemPtr item = makeTextItem(text, testTime(++time));
        context.insert(item);
        item->setCategories(in);
        return item;
    }
    QStringList names() const {
        QStringList list;
        for (const CategoryDefinitionPtr &collection : collections)
            list << collection->name();
        return list;
    }
    // Replaces the whole text instead of adding to it. The field passes through the empty state on
    // the way, so going from "WORK" to "Wörk" also exercises an empty name in between.
    static void type(CollectionCreationModal &modal, const QString &text) {
        QLineEdit *edit = modal.nameField()->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Committed as an input method would, so that any letter arrives as typed.
        QInputMethodEvent input;
        input.setCommitString(text);
        QCoreApplication::sendEvent(edit, &input);
    }
    // Clicks beside the box rather than on it, to show that the label toggles the row too. The row
    // is dereferenced unchecked, so the collection's id must belong to the dialog.
    static void clickLabel(CollectionMembershipRow *row) {
        QTest::mouseClick(row->labelArea(), Qt::LeftButton, {}, row->labelArea()->rect().center());
    }

    // Must stay declared above the context: members are initialised in declaration order, and the
    // reference below is taken from this object.
    TestStore store;
    ModelContext &context = store.context();
    // Shared by the dialogs and the save callbacks, which capture it by reference and so see its
    // contents at the moment of saving.
    QList<CategoryDefinitionPtr> collections;
    qint64 time = 0;
    // Messages passed to the announceError callbacks, in order, so that the size also tells
    // whether something was spoken twice.
    QStringList spoken;
};

TEST_F(CollectionDialogsTest, ARefusedEditKeepsTheDialogOpenWithItsMessageAndSaysIt) {
    CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    addCollection(QStringLiteral("Home"));
    // Saving both collections first gives the rollback a stored state to return to. Without it the
    // name "Work" would itself be an unsaved change when the scripted failure comes.
    ASSERT_FALSE(context.save());
    FailureScript script;
    // Installed after the save above, so the one scripted failure is spent on the dialog's first
    // attempt and its second attempt goes through.
    script.failSave(1).install(context);
    LogCapture log;
    int closes = 0;
    int saves = 0;
    // The first argument holds the other collections' names only. With "Work" in it, the name
    // being edited would clash with itself and the dialog would open with a duplicate error.
    CollectionCreationModal modal({QStringLiteral("Home")}, work->name(), work->colorHex(), true,
                                  {.onClose = [&] { ++closes; },
                                   .onCreate =
                                       [&](const QString &name, const QString &hex) {
                                           ++saves;
                                           return CollectionEditing::save(work, name, hex, collections,
                                                                          context);
                                       },
                                   .announceError = [&](const QString &text) { spoken << text; }});
    modal.show();
    EXPECT_TRUE(modal.errorLine()->isHidden());
    // "Work" is neither blank nor a duplicate here, so the button starts at full opacity even
    // before anything is edited.
    EXPECT_EQ(modal.primaryButtonOpacity(), 1.0);

    type(modal, QStringLiteral("Office"));
    modal.swatches()[3]->click(); // Green
    // Return in the name field has to submit just as the button does; the second attempt further
    // down uses the button.
    QTest::keyClick(modal.nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(saves, 1);
    // The store rolled back; the dialog stays, with the message, the red border and the focus.
    EXPECT_EQ(work->name(), QStringLiteral("Work"));
    EXPECT_FALSE(modal.errorLine()->isHidden());
    EXPECT_EQ(modal.errorLine()->text(), QStringLiteral("Couldn't save the collection. Please try again."));
    EXPECT_TRUE(modal.nameField()->showsError());
    // The error is spoken through the callback as well as shown, because a visible line alone does
    // not reach someone using a screen reader.
    EXPECT_EQ(spoken, QStringList{QStringLiteral("Couldn't save the collection. Please try again.")});
    EXPECT_EQ(modal.nameField()->text(), QStringLiteral("Office"));
    EXPECT_EQ(closes, 0);

    // The next attempt saves what the user entered.
    modal.primaryButton()->click();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(work->name(), QStringLiteral("Office"));
    EXPECT_EQ(work->colorHex(), QStringLiteral("#34C759"));
    // Still the one message from the failed attempt: a save that succeeds announces nothing.
    EXPECT_EQ(spoken.size(), 1);
}

TEST_F(CollectionDialogsTest, TheCreateButtonIsFadedUntilTheNameCanBeSaved) {
    // No close or save callback is passed, as this test only types and never submits.
    CollectionCreationModal modal({QStringLiteral("Work")}, QString(), QStringLiteral("#FF383C"), false,
                                  {.announceError = [&](const QString &text) { spoken << text; }});
    modal.show();
    EXPECT_EQ(modal.title(), QStringLiteral("Create a New Collection"));
    EXPECT_EQ(modal.primaryButton()->text(), QStringLiteral("Create"));
    EXPECT_FALSE(modal.primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(modal.primaryButtonOpacity(), 0.45);
    EXPECT_TRUE(modal.nameField()->placeholder()->isVisible());

    type(modal, QStringLiteral(" "));
    // One space hides the prompt, but the name is still blank: no error, no saving.
    EXPECT_FALSE(modal.nameField()->placeholder()->isVisible());
    EXPECT_FALSE(modal.primaryButton()->isEnabled());
    EXPECT_TRUE(modal.errorLine()->isHidden());

    // Differs from the existing "Work" in letter case alone, which still counts as the same name.
    type(modal, QStringLiteral("WORK"));
    EXPECT_FALSE(modal.errorLine()->isHidden());
    EXPECT_TRUE(modal.nameField()->showsError());
    EXPECT_EQ(modal.errorLine()->text(), QStringLiteral("A collection with this name already exists."));

    // The umlaut makes it a different name, so the error goes away and the button comes back
    // without a further step.
    type(modal, QStringLiteral("Wörk"));
    EXPECT_TRUE(modal.errorLine()->isHidden());
    EXPECT_TRUE(modal.primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(modal.primaryButtonOpacity(), 1.0);
}

TEST_F(CollectionDialogsTest, EscapeClosesEitherDialogWithoutSaving) {
    int closes = 0;
    int saves = 0;
    // "Draft" is a name that could be saved, so the zero saves at the end show that Escape
    // discards it, not that validation stopped it.
    CollectionCreationModal create(
        {}, QStringLiteral("Draft"), QStringLiteral("#FF383C"), false,
        {.onClose = [&] { ++closes; },
         .onCreate = [&](const QString &, const QString &) { return ++saves > 0; }});
    create.show();
    QTest::keyClick(create.nameField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);

    CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    ItemPtr item = addItem(QStringLiteral("notes"));
    ManageCollectionsModal manage(
        {item}, collections,
        {.onClose = [&] { ++closes; }, .onSave = [&](const QHash<QUuid, bool> &) { return ++saves > 0; }});
    manage.show();
    // Leaves an unsaved change in the list, so that Escape has something to throw away.
    clickLabel(manage.row(work->id()));
    // The key goes to a checkbox inside the dialog, not to the dialog, so closing must also work
    // while a row has the focus.
    QTest::keyClick(manage.rows().first()->checkbox(), Qt::Key_Escape);
    // The counter is shared by both dialogs: one close from the first and one from this one.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(saves, 0);
}

TEST_F(CollectionDialogsTest, BoxesShowTheDraftAndCycleWithoutReturningToMixed) {
    CategoryDefinitionPtr all = addCollection(QStringLiteral("All of them"));
    CategoryDefinitionPtr some = addCollection(QStringLiteral("Some of them"));
    CategoryDefinitionPtr none = addCollection(QStringLiteral("None of them"));
    // Two items are enough for the three states: the first collection holds both, the second holds
    // one of the two and so starts as mixed, and the third holds neither.
    const QList<ItemPtr> items{addItem(QStringLiteral("a"), {all, some}),
                               addItem(QStringLiteral("b"), {all})};
    // Without callbacks nothing can be stored, so the checks below are about the draft alone.
    ManageCollectionsModal modal(items, collections, {});
    modal.show();
    EXPECT_EQ(modal.primaryButton()->text(), QStringLiteral("Save"));
    EXPECT_FALSE(modal.primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(modal.primaryButtonOpacity(), 0.45);

    const struct {
        CategoryDefinitionPtr collection;
        State initial;
        // The states expected after the first, second and third click. A mixed box goes to all
        // first and from then on alternates between all and none.
        State clicks[3];
    } cases[] = {
        {all, State::all, {State::none, State::all, State::none}},
        {some, State::some, {State::all, State::none, State::all}},
        {none, State::none, {State::all, State::none, State::all}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.collection->name().toStdString());
        CollectionMembershipRow *row = modal.row(c.collection->id());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->checkbox()->state(), c.initial);
        EXPECT_EQ(row->showsSomeItems(), c.initial == State::some);
        for (int i = 0; i < 3; ++i) {
            // The box and the label area alike.
            if (i % 2 == 0)
                QTest::mouseClick(row->checkbox(), Qt::LeftButton, {}, QPoint(8, 8));
            else
                clickLabel(row);
            EXPECT_EQ(row->checkbox()->state(), c.clicks[i]) << "click " << i + 1;
            // The box must agree with the model after each click, since the model's draft is what
            // gets saved.
            EXPECT_EQ(row->checkbox()->state(), modal.model().state(c.collection->id()));
            EXPECT_FALSE(row->showsSomeItems());
        }
    }
    // After three clicks each, every collection carries a decision.
    EXPECT_EQ(modal.model().draft().changes.size(), 3);
    EXPECT_TRUE(modal.primaryButton()->isEnabled());

    // A fourth click brings the full collection back to where it started: no decision for it.
    CollectionMembershipRow *row = modal.row(all->id());
    // The full collection goes from none back to all, which equals its initial state, so its entry
    // is removed rather than stored as true. Otherwise a save would carry a change that changes
    // nothing.
    clickLabel(row);
    EXPECT_EQ(row->checkbox()->state(), State::all);
    EXPECT_FALSE(modal.model().draft().changes.contains(all->id()));
}

TEST_F(CollectionDialogsTest, TheListShowsFiveRowsAndScrollsFromSixWithACountLine) {
    ItemPtr item = addItem(QStringLiteral("notes"));
    // The expected heights grow by 41 per row: 33 for one row and 33 + 4 × 41 = 197 for five. From
    // six rows on the height stays at 197 and the list scrolls instead.
    const struct {
        int count;
        int height;
        bool countLine;
    } cases[] = {{1, 33, false}, {5, 197, false}, {6, 197, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Starts each round with an empty list; otherwise the second round would show six rows
        // instead of five.
        collections.clear();
        for (int i = 0; i < c.count; ++i)
            addCollection(QStringLiteral("Collection %1").arg(i + 1));
        EXPECT_EQ(ManageCollectionsModel::listHeight(c.count), c.height);
        ManageCollectionsModal modal({item}, collections, {});
        modal.show();
        // Lets pending layout events run, so that the height and the scroll range read below are
        // settled.
        QTest::qWait(0);
        ASSERT_NE(modal.list(), nullptr);
        EXPECT_EQ(modal.list()->height(), c.height);
        EXPECT_EQ(modal.countLine() != nullptr, c.countLine);
        if (c.countLine) {
            EXPECT_EQ(modal.countLine()->text(), QStringLiteral("6 collections"));
        }
        // A scroll bar has a maximum above zero only when the content is taller than the visible
        // area, so five rows must fit exactly.
        EXPECT_EQ(modal.list()->verticalScrollBar()->maximum() > 0, c.count > 5);
    }
    // The two ends of the range: no rows take no height, and a long list stays at the five-row
    // cap.
    EXPECT_EQ(ManageCollectionsModel::listHeight(0), 0);
    EXPECT_EQ(ManageCollectionsModel::listHeight(100), 197);
}

TEST_F(CollectionDialogsTest, ARefusedMembershipSaveKeepsTheChangesAndTheNextChangeClearsTheError) {
    CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    CategoryDefinitionPtr home = addCollection(QStringLiteral("Home"));
    // The first item is in no collection and the second is already in "Home", so "Home" starts as
    // mixed and "Work" as none.
    const QList<ItemPtr> items{addItem(QStringLiteral("a")), addItem(QStringLiteral("b"), {home})};
    // Stores the memberships before the failure is scripted, so the rollback returns to exactly
    // these.
    ASSERT_FALSE(context.save());
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    ManageCollectionsModal modal(items, collections,
                                 {.onSave =
                                      [&](const QHash<QUuid, bool> &changes) {
                                          return CollectionMembership::apply(changes, items, collections,
                                                                             context);
                                      },
                                  .announceError = [&](const QString &text) { spoken << text; }});
    modal.show();
    EXPECT_EQ(modal.primaryButton()->accessibleDescription(),
              QStringLiteral("Apply collection changes to the selected items."));
    clickLabel(modal.row(work->id()));
    modal.primaryButton()->click();

    const QString message = QStringLiteral("Couldn't save changes. Please try again.");
    // The refused save must leave the item as it was, while the draft checked below still holds
    // the decision, so the user can simply try again.
    EXPECT_TRUE(items[0]->categories().isEmpty());
    EXPECT_FALSE(modal.errorLine()->isHidden());
    EXPECT_EQ(modal.errorLine()->text(), message);
    // The button's description is replaced by the error, so a screen reader that lands on the
    // button reads why the save did not happen.
    EXPECT_EQ(modal.primaryButton()->accessibleDescription(), message);
    EXPECT_EQ(spoken, QStringList{message});
    EXPECT_EQ(modal.model().draft().changes, (QHash<QUuid, bool>{{work->id(), true}}));

    // A further change hides the error; saving again applies both decisions.
    clickLabel(modal.row(home->id()));
    EXPECT_TRUE(modal.errorLine()->isHidden());
    int saved = 0;
    // Connected after the refused attempt, so the count of one belongs to the second save.
    QObject::connect(&modal, &ManageCollectionsModal::saved, [&] { ++saved; });
    modal.primaryButton()->click();
    EXPECT_EQ(saved, 1);
    // New memberships are added behind existing ones. The first item had none and gets work, then
    // home; the second already had home, so work comes after it.
    EXPECT_EQ(items[0]->categories(), (QList<CategoryDefinitionPtr>{work, home}));
    EXPECT_EQ(items[1]->categories(), (QList<CategoryDefinitionPtr>{home, work}));
    EXPECT_EQ(spoken.size(), 1);
}

TEST_F(CollectionDialogsTest, WithoutCollectionsTheDialogOffersToCreateOneAndCloses) {
    ItemPtr a = addItem(QStringLiteral("a"));
    ItemPtr b = addItem(QStringLiteral("b"));
    int closes = 0;
    int creates = 0;
    // The second argument is the empty collection list, which switches the dialog to its other
    // form: no list, and an offer to create a collection instead.
    ManageCollectionsModal modal({a, b}, {},
                                 {.onClose = [&] { ++closes; }, .onCreateCollection = [&] { ++creates; }});
    modal.show();
    EXPECT_EQ(modal.list(), nullptr);
    EXPECT_EQ(modal.preview(), nullptr);
    EXPECT_EQ(modal.model().selectionSummary(), QStringLiteral("2 items selected"));
    EXPECT_EQ(modal.model().subtitle(), QStringLiteral("Keep these items in your collections."));
    ASSERT_NE(modal.createCollectionButton(), nullptr);
    EXPECT_EQ(modal.primaryButton()->text(), QStringLiteral("Close"));
    // Closing needs no change to the draft, so this button is enabled from the start, unlike Save
    // in the list form.
    EXPECT_TRUE(modal.primaryButton()->isEnabled());
    EXPECT_EQ(modal.primaryButton()->accessibleDescription(), QStringLiteral("Close collection selection."));
    // Return triggers the create action here, not the primary button, so the close count is still
    // zero until the click below.
    QTest::keyClick(&modal, Qt::Key_Return);
    EXPECT_EQ(creates, 1);
    modal.primaryButton()->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(CollectionDialogsTest, TheLayerDimsItsHostAndKeepsTheDialogCentred) {
    QWidget host;
    host.resize(900, 600);
    CollectionModalLayer layer(&host);
    host.show();
    EXPECT_TRUE(layer.isHidden());
    int closes = 0;
    // Made without a parent and handed to the layer, which gets rid of it after the dismissal. The
    // test must not delete it as well.
    auto *modal =
        new CollectionCreationModal({}, QString(), QStringLiteral("#FF383C"), false, {.onClose = [&] {
                                        ++closes;
                                        // Runs while the dialog is still handling the Escape key,
                                        // so the layer cannot destroy the dialog on the spot and
                                        // has to put the deletion off.
                                        layer.dismiss();
                                    }});
    layer.present(modal);
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.geometry(), host.rect());
    EXPECT_EQ(modal->width(), 345);
    EXPECT_EQ(modal->geometry().center().x(), host.rect().center().x());
    // Resizing the host after the dialog is shown checks that the layer follows later changes and
    // does not just measure the host once.
    host.resize(1200, 700);
    EXPECT_EQ(layer.geometry(), host.rect());
    EXPECT_EQ(modal->geometry().center().x(), host.rect().center().x());

    // A guarded pointer that becomes null when the dialog is destroyed, which makes the deletion
    // visible without touching freed memory.
    QPointer<QWidget> dialog(modal);
    QTest::keyClick(modal->nameField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(layer.isHidden());
    QTest::qWait(0);
    // Deferred deletions are not reliably handled by the short wait above, since they depend on
    // the event loop level, so they are delivered here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(CollectionDialogsTest, ThePlaceholderStartsOverAtTheFirstExampleEachTimeItShows) {
    CollectionCreationModal modal({}, QString(), QStringLiteral("#FF383C"), false, {});
    modal.show();
    CollectionNamePlaceholder *placeholder = modal.nameField()->placeholder();
    EXPECT_TRUE(placeholder->isRotating());
    EXPECT_EQ(placeholder->examples(), (QStringList{QStringLiteral("\"Work\""), QStringLiteral("\"Ideas\""),
                                                    QStringLiteral("\"Inspiration\"")}));
    // With three examples the index goes 0, 1, 2 and back to 0 after the third step.
    placeholder->advance();
    placeholder->advance();
    placeholder->advance();
    EXPECT_EQ(placeholder->exampleIndex(), 0);
    placeholder->advance();
    EXPECT_EQ(placeholder->exampleIndex(), 1);
    // Text in the field hides the prompt and must also stop its rotation. The index stands at 1 at
    // this point.
    type(modal, QStringLiteral("x"));
    EXPECT_FALSE(placeholder->isRotating());
    // Deleting the single letter empties the field again. The prompt returns at index 0, not at
    // the 1 where it stopped.
    QTest::keyClick(modal.nameField()->lineEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(placeholder->isRotating());
    EXPECT_EQ(placeholder->exampleIndex(), 0);
}

} // namespace
