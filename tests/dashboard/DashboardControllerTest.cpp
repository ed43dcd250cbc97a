/*
 * Exercises the dashboard controller without a window, over a test store, a fake clock and
 * callbacks that record what they receive. Setters choose the key, the search, the sort order and
 * the open panes, while actions such as delete, pin or append write to the store and report
 * through a feedback message. Changes reach the listing, and prune the selection and details, in a
 * refresh that waits for the event loop, so tests call refresh() to run it at once. Failing saves
 * come from a script installed on the shared context, which stays in force until the injector is
 * cleared. Some tables rebuild the controller for each case over the same store.
 */
#include "dashboard/DashboardController.h"

#include "dashboard/DashboardCategorySwitchAnimation.h"
#include "dashboard/DashboardHoverCopy.h"
#include "dashboard/DashboardItemQuery.h"
#include "dashboard/DashboardMessages.h"
#include "dashboard/FileSizeCache.h"
#include "model/CategoryDefinition.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/ItemSearchIndex.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "shell/PermissionSetupProgress.h"
#include "ui/DragDropManager.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Holds the controller with real collaborators over a test store. Members are declared in the
// order they depend on each other, since the later ones keep references to the earlier ones.
class DashboardControllerTest : public ::testing::Test {
protected:
    void SetUp() override { makeController(true); }
    // A new controller over the same store; setupDone false leaves the permission setup shown.
    void makeController(bool setupDone) {
        // The controller refers to the setup progress, and that refers to the defaults. They are
        // taken down in this order so that neither is left with a reference to something
        // destroyed.
        controller.reset();
        setup.reset();
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("settings.json")));
        // Stored before PermissionSetupProgress is built, because the defaults are the one thing
        // it is given to find its step in.
        defaults->setValue(SettingsKeys::permissionSetupStep,
                           setupDone ? QStringLiteral("completed") : QStringLiteral("notifications"));
        setup = std::make_unique<PermissionSetupProgress>(*defaults);
        QObject::connect(attachedTo(sync, context), &CloudSyncService::changeNoticeReceived,
                         [this] { ++syncs; });
        // The callbacks read the fixture's members when they are called, so a test can set update
        // after the controller has been built and still see it reported.
        controller = std::make_unique<DashboardController>(DashboardController::Collaborators{
            .context = context,
            .query = query,
            .deletionUndo = undo,
            .dragDrop = dragDrop,
            .permissionSetup = *setup,
            .clock = clock,
            .defaults = defaults.get(),
            .announce = [this](const QString &text) { announcements << text; },
            .updates = {.availableUpdate = [this] { return update; },
                        .checkForUpdates = [this] { ++updateChecks; }},
        });
    }

    // A larger number of seconds makes a newer item, which the default order lists earlier. The
    // item is saved at once, but the listing does not show it until a refresh.
    ItemPtr add(const QString &text, qint64 seconds, bool pinned = false,
                const QString &type = QStringLiteral("text")) {
        ItemPtr item = makeTextItem(text, testTime(seconds), type);
        item->setPinned(pinned);
        context.insert(item);
        // save() gives a value that tests true on failure, so false here means the item was
        // stored.
        EXPECT_FALSE(context.save());
        return item;
    }
    // n text items "item 1" ... "item n", the last the newest (first in the grid).
    QList<ItemPtr> addMany(int n) {
        // The list is in creation order, the reverse of the grid: with three items, items[0] is
        // "item 1" and is shown last.
        QList<ItemPtr> items;
        for (int i = 1; i <= n; ++i)
            items << add(QStringLiteral("item %1").arg(i), i);
        refresh();
        return items;
    }
    // The collection's key is "col_" followed by its name, so "Work" is chosen with "col_Work".
    CategoryDefinitionPtr addCollection(const QString &name) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, QStringLiteral("#FF3B30"), false);
        context.insert(collection);
        EXPECT_FALSE(context.save());
        return collection;
    }
    void refresh() { controller->refreshNow(); }
    QStringList texts(const QList<ItemPtr> &items) {
        QStringList out;
        for (const ItemPtr &item : items)
            out << item->textContent().value_or(QString());
        return out;
    }
    // Reads through the listing, so the texts come in grid order and show the state of the last
    // refresh.
    QStringList displayedTexts() {
        return texts(controller->displayedItems(0, controller->listing().size()));
    }
    // An index past the end gives a null item, because value() falls back to a default.
    ItemPtr itemAt(qsizetype index) { return controller->displayedItems(index, 1).value(0); }
    const DashboardFeedback &feedback() { return controller->feedback(); }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PermissionSetupProgress> setup;
    TestStore store;
    ModelContext &context = store.context();
    FakeClock clock;
    ClipboardDeletionUndo undo{clock};
    DragDropManager dragDrop{clock};
    FileSizeCache fileSizes;
    ItemSearchIndex searchIndex{context};
    DashboardItemQuery query{context, fileSizes, searchIndex};
    // Sync as the application has it, hearing the context's saves; its change notices counted.
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    int syncs = 0;
    int updateChecks = 0;
    std::optional<AvailableAppUpdate> update;
    QStringList announcements;
    // Declared last so that it is destroyed first, while the context, query, undo and clock it
    // refers to still exist.
    std::unique_ptr<DashboardController> controller;
};

// ---- Key changes and settings -----------------------------------------------------------------

TEST_F(DashboardControllerTest, AKeyChangeEndsDetailsEditModeSelectionAndTheMembershipEditor) {
    // The test opens or changes each thing first, so that a reset can be told from a value that
    // was never touched.
    const QList<ItemPtr> items = addMany(3);
    controller->setSelectedItem(items[0]);
    // Raises the card limit above its starting 100. Without this the later checks for 100 would
    // pass even if nothing reset it.
    controller->loadMore();
    controller->setDashboardEditing(true); // closes the details pane
    EXPECT_EQ(controller->selectedItem(), nullptr);
    controller->toggleItemSelection(items[1]->id());
    controller->setCollectionAssignmentItems({items[1]});
    controller->setSearchText(QStringLiteral("item"));
    ASSERT_EQ(controller->visibleDashboardItemLimit(), 100); // a search resets the card limit only
    // The search has just put the limit back to 100, so it is raised again for the key change to
    // reset.
    controller->loadMore();
    ASSERT_TRUE(controller->isDashboardEditing());

    // One key change ends the membership editor, edit mode and the selection, and resets the
    // limit. The search text is the one thing here that survives it.
    controller->setSelectedCategory(QStringLiteral("smart_Text"));
    EXPECT_TRUE(controller->collectionAssignmentItems().isEmpty());
    EXPECT_FALSE(controller->isDashboardEditing());
    EXPECT_TRUE(controller->selectedDashboardItemIDs().isEmpty());
    EXPECT_EQ(controller->visibleDashboardItemLimit(), 100);
    EXPECT_EQ(controller->searchText(), QStringLiteral("item"));

    // A sort change resets the limit and nothing else.
    controller->setDashboardEditing(true);
    controller->toggleItemSelection(items[2]->id());
    controller->loadMore();
    controller->setSortOption(DashboardSortOption::oldest);
    EXPECT_EQ(controller->visibleDashboardItemLimit(), 100);
    EXPECT_TRUE(controller->isDashboardEditing());
    EXPECT_EQ(controller->selectedDashboardItemIDs().size(), 1);
}

TEST_F(DashboardControllerTest, SettingsRememberTheKeyThatWasLeftAndBackReturnsToIt) {
    // "All" is remembered in its full form "smart_All", while the other keys come back unchanged.
    struct Case {
        QString left;
        QString remembered;
    } cases[] = {
        {QStringLiteral("All"), QStringLiteral("smart_All")},
        {QStringLiteral("app_Editor"), QStringLiteral("app_Editor")},
        {QStringLiteral("sys_Pinned"), QStringLiteral("sys_Pinned")},
    };
    add(QStringLiteral("pinned"), 1, true);
    add(QStringLiteral("loose"), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left.toStdString());
        // Builds a fresh controller for the case, so nothing carries over from the previous key.
        // The two items stay, because the store is not rebuilt.
        SetUp();
        controller->setSelectedCategory(c.left);
        refresh();
        const DashboardListing before = controller->listing();
        // A search for "o" matches "loose" but not "pinned". Clearing it while settings are shown
        // makes the hidden grid list again, which shows that it uses the effective category and
        // not the settings key.
        controller->setSearchText(QStringLiteral("o"));
        controller->setSelectedCategory(DashboardSelectionKey::settings());
        EXPECT_EQ(controller->previousAppCategory(), c.remembered);
        EXPECT_EQ(controller->effectiveCategory(), c.remembered);
        controller->setSearchText(QString());
        refresh();
        EXPECT_EQ(controller->listing(), before); // the hidden grid keeps the category that was left
        // The title of the settings key is "All" whichever category was left.
        EXPECT_EQ(controller->dashboardTitle(), QStringLiteral("All"));
        controller->backToApp();
        EXPECT_EQ(controller->selectedCategory(), c.remembered);
    }
}

TEST_F(DashboardControllerTest, SwitchToSettingsClosesTheDetailsAtOnceAndAppearingInSettingsKeepsThemClosed) {
    const QList<ItemPtr> items = addMany(2);
    controller->setSelectedItem(items[0]);
    controller->showSettingsTab();
    EXPECT_TRUE(controller->isInSettings());
    EXPECT_EQ(controller->selectedItem(), nullptr);
    // An item is selected again inside settings, so that handleAppear() has something to close.
    controller->setSelectedItem(items[1]);
    controller->handleAppear();
    EXPECT_EQ(controller->selectedItem(), nullptr);
}

TEST_F(DashboardControllerTest, EscapeClosesOnlyTheInnermostOpenThing) {
    const QList<ItemPtr> items = addMany(1);
    const CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    // The open things nest as editor, new-collection modal, membership editor, details. Each row
    // down to the details pane starts without the one closed by the row before, so the table walks
    // through repeated presses of Escape. With setup shown the press closes nothing, even with the
    // editor and details open.
    struct Case {
        const char *name;
        bool editor, creation, membership, details, setupShown;
        // What is still open afterwards.
        bool editorAfter, creationAfter, membershipAfter, detailsAfter;
    } cases[] = {
        {"editor first", true, true, true, true, false, false, true, true, true},
        {"then the new-collection modal", false, true, true, true, false, false, false, true, true},
        {"then the membership editor", false, false, true, true, false, false, false, false, true},
        {"then the details pane", false, false, false, true, false, false, false, false, false},
        {"nothing open changes nothing", false, false, false, false, false, false, false, false, false},
        {"nothing while setup is shown", true, false, false, true, true, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new controller with everything closed. The item and the
        // collection live in the store, so they remain valid across the rebuilds.
        makeController(!c.setupShown);
        controller->setSelectedItem(c.details ? items[0] : nullptr);
        controller->setEditingCollection(c.editor ? work : nullptr);
        controller->setShowingCollectionModal(c.creation);
        controller->setCollectionAssignmentItems(c.membership ? QList<ItemPtr>{items[0]} : QList<ItemPtr>{});
        controller->handleExitCommand();
        EXPECT_EQ(controller->editingCollection() != nullptr, c.editorAfter);
        EXPECT_EQ(controller->isShowingCollectionModal(), c.creationAfter);
        EXPECT_EQ(!controller->collectionAssignmentItems().isEmpty(), c.membershipAfter);
        EXPECT_EQ(controller->selectedItem() != nullptr, c.detailsAfter);
    }
}

TEST_F(DashboardControllerTest, TheModalBackdropClosesTheNewCollectionModalBeforeTheOthers) {
    const QList<ItemPtr> items = addMany(1);
    controller->setCollectionAssignmentItems({items[0]});
    // This puts the new-collection modal on top of the membership editor without closing it, so
    // two dismissals are needed before the dashboard is free again.
    controller->openCollectionCreationFromMembership();
    EXPECT_TRUE(controller->isDashboardInteractionBlocked());
    controller->dismissCollectionModal();
    EXPECT_FALSE(controller->isShowingCollectionModal());
    EXPECT_EQ(controller->collectionAssignmentItems().size(), 1); // back to the membership editor
    controller->dismissCollectionModal();
    EXPECT_FALSE(controller->isDashboardInteractionBlocked());
}

// ---- Feedback ---------------------------------------------------------------------------------

TEST_F(DashboardControllerTest, FeedbackStaysItsDurationFromItsOwnCallAndErrorsStayFourSeconds) {
    // 1.5 seconds are asked for, but an error stays for 4.0 whatever the caller passes.
    controller->showFeedback(QStringLiteral("Couldn't copy the item"), true, 1.5);
    EXPECT_DOUBLE_EQ(feedback().duration, 4.0);
    EXPECT_FALSE(feedback().isRepeated);
    EXPECT_EQ(announcements, QStringList{QStringLiteral("Couldn't copy the item")});
    // The two steps stand on either side of the limit: visible at 3999 ms, gone at exactly 4000
    // ms.
    clock.advance(3999ms);
    EXPECT_TRUE(feedback().isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(feedback().isVisible());

    // An error that replaces a visible message still stays its four seconds.
    controller->cardCopyCompleted();
    // The copied message is due to end 500 ms from now. The error that replaces it is still
    // visible 3999 ms later, so the older timer had no effect on it.
    clock.advance(1s);
    controller->cardCopyFailed();
    EXPECT_FALSE(feedback().isRepeated); // another text and kind
    clock.advance(3999ms);
    EXPECT_TRUE(feedback().isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(feedback().isVisible());
}

TEST_F(DashboardControllerTest, ARepeatGetsANewIdAndItsFullDurationAndAnOldTimerNeverHidesANewerMessage) {
    controller->cardCopyCompleted();
    // The id is optional and is dereferenced here while a message is visible, which is when it has
    // a value.
    const QUuid first = *feedback().id;
    clock.advance(1s);
    controller->detailsCopyCompleted(); // same text and kind while visible
    EXPECT_TRUE(feedback().isRepeated);
    EXPECT_NE(*feedback().id, first);
    clock.advance(1s); // the first message's 1.5 s have passed
    EXPECT_TRUE(feedback().isVisible());
    // The repeat came at 1 s and lasts 1.5 s, so it ends at 2.5 s: still visible at 2 s, gone now.
    clock.advance(500ms);
    EXPECT_FALSE(feedback().isVisible());

    // Same text with another kind is no repeat; nor is a call while nothing is shown.
    controller->showFeedback(QStringLiteral("Text appended"), false, 2.0);
    EXPECT_FALSE(feedback().isRepeated);
    controller->showFeedback(QStringLiteral("Text appended"), true, 2.0);
    EXPECT_FALSE(feedback().isRepeated);
}

TEST_F(DashboardControllerTest, DisappearingClearsTheMessageAndItDoesNotComeBack) {
    controller->cardCopyCompleted();
    // The spy is attached after the message appears, so the one change it counts is the clearing.
    // Appearing again and waiting ten seconds add none.
    QSignalSpy changes(controller.get(), &DashboardController::feedbackChanged);
    controller->handleDisappear();
    EXPECT_FALSE(feedback().isVisible());
    controller->handleAppear();
    clock.advance(10s);
    EXPECT_FALSE(feedback().isVisible());
    EXPECT_EQ(changes.count(), 1);
    // The timer is cancelled on disappearing, not left to run out against a message that has gone.
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The singular is used for 1 alone, so zero reads "0 items".
TEST_F(DashboardControllerTest, CountedMessages) {
    EXPECT_EQ(DashboardMessages::counted(1, QStringLiteral("deleted")), QStringLiteral("1 item deleted"));
    EXPECT_EQ(DashboardMessages::counted(3, QStringLiteral("restored")), QStringLiteral("3 items restored"));
    EXPECT_EQ(DashboardMessages::counted(0, QStringLiteral("pinned")), QStringLiteral("0 items pinned"));
    EXPECT_EQ(DashboardMessages::counted(2, QStringLiteral("unpinned")), QStringLiteral("2 items unpinned"));
}

// ---- Pruning ----------------------------------------------------------------------------------

TEST_F(DashboardControllerTest, ASearchDropsHiddenSelectionsAndClosesTheDetailsOfAHiddenItem) {
    ItemPtr apple = add(QStringLiteral("apple"), 1);
    ItemPtr pear = add(QStringLiteral("pear"), 2);
    ItemPtr plum = add(QStringLiteral("plum"), 3);
    refresh();
    controller->setDashboardEditing(true);
    controller->toggleItemSelection(apple->id());
    controller->toggleItemSelection(pear->id());
    // The search ignores case: "PE" finds "pear" and hides the other two, so apple leaves the
    // selection at the refresh.
    controller->setSearchText(QStringLiteral("PE"));
    refresh();
    EXPECT_EQ(controller->selectedDashboardItemIDs(), QSet<QUuid>{pear->id()});
    controller->setSearchText(QString());
    refresh();
    EXPECT_EQ(controller->selectedDashboardItemIDs(), QSet<QUuid>{pear->id()}); // not brought back

    // Edit mode and the details pane exclude each other, so editing ends before an item is opened.
    controller->setDashboardEditing(false);
    controller->setSelectedItem(plum);
    controller->setSearchText(QStringLiteral("pear"));
    refresh();
    EXPECT_EQ(controller->selectedItem(), nullptr);
}

TEST_F(DashboardControllerTest, InSettingsAListChangeTouchesNeitherSelectionNorDetails) {
    const QList<ItemPtr> items = addMany(2);
    // Settings are opened first, because opening them closes the details. The item selected
    // afterwards must then survive a refresh that no longer lists it.
    controller->showSettingsTab();
    controller->setSelectedItem(items[0]);
    controller->toggleItemSelection(items[1]->id());
    context.remove(items[0]);
    context.remove(items[1]);
    ASSERT_FALSE(context.save());
    refresh();
    // The listing itself does follow the store in settings. It is the pruning of selection and
    // details that is held back.
    EXPECT_TRUE(controller->listing().isEmpty());
    EXPECT_EQ(controller->selectedItem(), items[0]);
    EXPECT_EQ(controller->selectedDashboardItemIDs().size(), 1);
}

TEST_F(DashboardControllerTest, StoreChangesAreListedOncePerEventLoopTurn) {
    // Two saves and a search make three changes, which must end in one listing. refresh() is not
    // used here, since it would skip the wait for the event loop that joins them.
    QSignalSpy listings(controller.get(), &DashboardController::listingChanged);
    add(QStringLiteral("a"), 1);
    add(QStringLiteral("b"), 2);
    controller->setSearchText(QStringLiteral("b"));
    EXPECT_EQ(listings.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(listings.count(), 1);
    EXPECT_EQ(displayedTexts(), QStringList{QStringLiteral("b")});
}

// ---- Drop -------------------------------------------------------------------------------------

TEST_F(DashboardControllerTest, ADropEndsTheDragOnlyWhenSomethingIsDraggedAndNothingBlocks) {
    const QList<ItemPtr> items = addMany(1);
    EXPECT_FALSE(controller->handleDashboardDrop()); // nothing dragged: nothing changes
    EXPECT_FALSE(dragDrop.landingItemId().has_value());

    dragDrop.setDraggedItem(items[0]);
    // While a modal is open the drop is refused and the dragged item is kept, so the drag can
    // still end properly once the modal is gone.
    controller->setShowingCollectionModal(true);
    EXPECT_FALSE(controller->handleDashboardDrop());
    EXPECT_EQ(dragDrop.draggedItem(), items[0]);
    controller->setShowingCollectionModal(false);

    // Stands for the gap shown in the grid during a drag. It stays until the landing is over, so
    // that both are cleared together.
    dragDrop.setRenderingPlaceholderId(items[0]->id());
    EXPECT_FALSE(controller->handleDashboardDrop()); // never reported as handled
    EXPECT_EQ(dragDrop.draggedItem(), nullptr);
    EXPECT_EQ(dragDrop.landingItemId(), items[0]->id());
    // The landing lasts 350 ms, checked one millisecond before its end and again at it.
    clock.advance(349ms);
    EXPECT_EQ(dragDrop.landingItemId(), items[0]->id());
    clock.advance(1ms);
    EXPECT_FALSE(dragDrop.landingItemId().has_value());
    EXPECT_FALSE(dragDrop.renderingPlaceholderId().has_value());
}

// ---- Collections ------------------------------------------------------------------------------

TEST_F(DashboardControllerTest, CreatingACollection) {
    addCollection(QStringLiteral("work"));
    LogCapture log;

    // Refused while the modal is closed, for an empty name and for a name that differs in case.
    EXPECT_FALSE(controller->createCollection(QStringLiteral("Home"), QStringLiteral("#FF3B30")));
    // With the modal open, the next two refusals come from the name itself: an empty one, and
    // "Work" against the existing "work".
    controller->setShowingCollectionModal(true);
    EXPECT_FALSE(controller->createCollection(QString(), QStringLiteral("#FF3B30")));
    EXPECT_FALSE(controller->createCollection(QStringLiteral("Work"), QStringLiteral("#FF3B30")));
    EXPECT_TRUE(controller->isShowingCollectionModal());
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't create the collection"));
    EXPECT_TRUE(feedback().isError);

    // A failed save takes the new collection out of the context again.
    syncs = 0;
    FailureScript failing;
    // Saves fail from here until the injector is cleared below. Leaving it in place would make the
    // next creation fail as well.
    failing.failEverySave().install(context);
    EXPECT_FALSE(controller->createCollection(QStringLiteral("Home"), QStringLiteral("#FF3B30")));
    // No pending change remains, so the refused collection cannot slip into the store with a later
    // save.
    EXPECT_FALSE(context.hasChanges());
    context.setFailureInjector({});

    // From the sidebar: the new collection is selected.
    ASSERT_TRUE(controller->createCollection(QStringLiteral("Home"), QStringLiteral("#FF3B30")));
    EXPECT_EQ(controller->selectedCategory(), QStringLiteral("col_Home"));
    EXPECT_FALSE(controller->isShowingCollectionModal());
    EXPECT_EQ(feedback().message, QStringLiteral("Collection created"));
    // One notice for the one creation that succeeded. The failed save before it gave none.
    EXPECT_EQ(syncs, 1);

    // From the membership editor: the key stays and the editor comes back with the new collection.
    const QList<ItemPtr> items = addMany(1);
    controller->setCollectionAssignmentItems({items[0]});
    controller->openCollectionCreationFromMembership();
    ASSERT_TRUE(controller->createCollection(QStringLiteral("Trips"), QStringLiteral("#FF9500")));
    EXPECT_EQ(controller->selectedCategory(), QStringLiteral("col_Home"));
    EXPECT_EQ(controller->collectionAssignmentItems().size(), 1);
    // Listed at once, not only after the next refresh.
    QStringList names;
    // The names come back sorted, not in creation order: "work" was added first and is listed
    // last.
    for (const CategoryDefinitionPtr &collection : controller->categories())
        names << collection->name();
    EXPECT_EQ(names, (QStringList{"Home", "Trips", "work"}));
    // The editor's list of names taken leaves out the edited collection itself.
    EXPECT_EQ(controller->collectionNames(controller->categories().first()->id()),
              (QStringList{"Trips", "work"}));
}

TEST_F(DashboardControllerTest, RenamingTheShownCollectionKeepsShowingIt) {
    const CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    const CategoryDefinitionPtr home = addCollection(QStringLiteral("Home"));
    controller->setSelectedCategory(QStringLiteral("col_Work"));
    controller->setEditingCollection(work);
    ASSERT_TRUE(
        controller->saveEditedCollection(work, QStringLiteral("Projects"), QStringLiteral("#34C759")));
    // The key contains the collection's name, so the selection has to move from "col_Work" to
    // "col_Projects". Left as it was, it would name a collection that no longer exists.
    EXPECT_EQ(controller->selectedCategory(), QStringLiteral("col_Projects"));
    EXPECT_EQ(controller->editingCollection(), nullptr);
    EXPECT_EQ(feedback().message, QStringLiteral("Collection updated"));

    // Another key is left alone.
    controller->setSelectedCategory(QStringLiteral("smart_All"));
    ASSERT_TRUE(controller->saveEditedCollection(home, QStringLiteral("House"), QStringLiteral("#34C759")));
    EXPECT_EQ(controller->selectedCategory(), QStringLiteral("smart_All"));

    // A name another collection has, or a collection deleted meanwhile, fails; the editor stays.
    controller->setEditingCollection(work);
    // The other collection is now called "House", and names are compared without regard to case,
    // so "house" is taken.
    EXPECT_FALSE(controller->saveEditedCollection(work, QStringLiteral("house"), QStringLiteral("#34C759")));
    EXPECT_EQ(controller->editingCollection(), work);
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't update the collection"));
    // The test still holds the collection after it has left the store, as an editor opened earlier
    // would. Saving it must fail and not bring it back.
    context.remove(home);
    ASSERT_FALSE(context.save());
    EXPECT_FALSE(controller->saveEditedCollection(home, QStringLiteral("Garden"), QStringLiteral("#34C759")));
}

TEST_F(DashboardControllerTest, ApplyingMembership) {
    const CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    const QList<ItemPtr> items = addMany(2);
    EXPECT_FALSE(controller->applyCollectionMembership({{work->id(), true}})); // nothing edited

    // The editor's items must be set before applying, because they are the items the choices are
    // applied to. The same call was refused above while there were none.
    controller->setCollectionAssignmentItems(items);
    ASSERT_TRUE(controller->applyCollectionMembership({{work->id(), true}}));
    EXPECT_TRUE(controller->collectionAssignmentItems().isEmpty());
    EXPECT_EQ(feedback().message, QStringLiteral("Collections updated"));
    controller->setSelectedCategory(QStringLiteral("col_Work"));
    refresh();
    EXPECT_EQ(controller->listing().size(), 2);

    // An item deleted while the editor was open spoils the whole batch.
    const QList<ItemPtr> more = {add(QStringLiteral("kept"), 10), add(QStringLiteral("gone"), 11)};
    // The editor takes both items while they still exist, and one is deleted afterwards. That
    // leaves it holding an item the store no longer has.
    controller->setCollectionAssignmentItems(more);
    ItemPtr gone = more[1];
    context.remove(gone);
    ASSERT_FALSE(context.save());
    EXPECT_FALSE(controller->applyCollectionMembership({{work->id(), true}}));
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't update collections"));
    EXPECT_EQ(controller->collectionAssignmentItems().size(), 2);
    // The item that still exists gained no collection either: the batch is applied as a whole or
    // not at all, and the editor stays open with both items.
    EXPECT_TRUE(more[0]->categories().isEmpty());
}

// ---- Item actions -----------------------------------------------------------------------------

TEST_F(DashboardControllerTest, AppendingToThePreviousText) {
    ItemPtr target = add(QStringLiteral("first"), 1);
    ItemPtr source = add(QStringLiteral("second"), 2);
    refresh();
    controller->setDashboardEditing(true);
    controller->toggleItemSelection(source->id());
    controller->toggleItemSelection(target->id());
    // The source's text goes to the end of the target after a blank line, and the source itself is
    // removed. The selection drops the source at once, before any refresh, and keeps the target.
    controller->appendToPreviousText(source, target);
    EXPECT_EQ(feedback().message, QStringLiteral("Text appended"));
    EXPECT_EQ(controller->selectedDashboardItemIDs(), QSet<QUuid>{target->id()});
    refresh();
    EXPECT_EQ(displayedTexts(), QStringList{QStringLiteral("first\n\nsecond")});

    controller->setDashboardEditing(false);
    controller->setSelectedItem(target);
    controller->appendToPreviousText(target, target); // itself: refused
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't append the text"));
    EXPECT_TRUE(feedback().isError);
    // A refused append removes nothing, so the pane stays on its item.
    EXPECT_EQ(controller->selectedItem(), target);
}

TEST_F(DashboardControllerTest, DeletingTheDetailsItemClosesThePaneAndUndoBringsItBack) {
    const QList<ItemPtr> items = addMany(3);
    controller->setSelectedItem(items[1]);
    controller->deleteItem(items[1]);
    EXPECT_EQ(controller->selectedItem(), nullptr);
    EXPECT_EQ(controller->deletedItemsMessage(), QStringLiteral("1 item deleted"));
    EXPECT_FALSE(feedback().isVisible()); // the deleted-items capsule speaks instead
    // The undo window is still open after three seconds, so the second delete joins the first: 1 +
    // 2 = 3 items, brought back by a single restore.
    clock.advance(3s);
    controller->deleteItems({items[0], items[2]});
    EXPECT_EQ(controller->deletedItemsMessage(), QStringLiteral("3 items deleted"));
    refresh();
    EXPECT_TRUE(controller->listing().isEmpty());

    controller->restoreDeletedItems();
    EXPECT_EQ(feedback().message, QStringLiteral("3 items restored"));
    EXPECT_EQ(controller->deletedItemCount(), 0);
    refresh();
    // Restored items keep their times, so they return to their old places with the newest first.
    EXPECT_EQ(displayedTexts(), (QStringList{"item 3", "item 2", "item 1"}));
}

TEST_F(DashboardControllerTest, FailedDeleteAndUndoReportAndChangeNothing) {
    // The failing delete must leave edit mode and both selected items alone. The same call is then
    // repeated with saves working again and needs no new selection.
    const QList<ItemPtr> items = addMany(2);
    controller->setDashboardEditing(true);
    controller->toggleSelectAll();
    LogCapture log;
    FailureScript failing;
    failing.failEverySave().install(context);
    controller->deleteSelectedItems();
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't delete the items"));
    EXPECT_TRUE(controller->isDashboardEditing());
    EXPECT_EQ(controller->selectedCount(), 2);
    context.setFailureInjector({});

    controller->deleteSelectedItems();
    // The script was already told to fail every save, so installing it again is enough.
    failing.install(context);
    controller->restoreDeletedItems();
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't restore the items"));
    EXPECT_EQ(controller->deletedItemCount(), 2); // Undo stays offered until the window ends
    context.setFailureInjector({});
    // The clock has not moved since the delete, so these six seconds alone run past the undo
    // window.
    clock.advance(6s);
    controller->restoreDeletedItems(); // nothing left to undo: nothing happens
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't restore the items"));
}

TEST_F(DashboardControllerTest, EditModeEndsOnlyWhenADeleteEmptiesTheDisplayedList) {
    const QList<ItemPtr> items = addMany(5);
    controller->setDashboardEditing(true);
    controller->toggleItemSelection(items[0]->id());
    controller->toggleItemSelection(items[1]->id());
    // Two of the five items go and three remain listed, so edit mode stays while the selection
    // empties.
    controller->deleteSelectedItems();
    EXPECT_TRUE(controller->isDashboardEditing());
    EXPECT_TRUE(controller->selectedDashboardItemIDs().isEmpty());
    refresh();

    controller->toggleSelectAll();
    controller->deleteSelectedItems();
    // Checked before any refresh: the controller ends edit mode as part of the delete itself and
    // does not wait for the listing to be rebuilt.
    EXPECT_FALSE(controller->isDashboardEditing());
    controller->setDashboardEditing(true);
    // The clock has stood still, so both deletes belong to the same undo and all five items come
    // back together.
    controller->restoreDeletedItems();
    refresh();
    EXPECT_EQ(controller->listing().size(), 5);
    EXPECT_TRUE(controller->selectedDashboardItemIDs().isEmpty()); // restored, not reselected
    EXPECT_TRUE(controller->isDashboardEditing());
}

TEST_F(DashboardControllerTest, SelectAllCoversEveryDisplayedItemNotOnlyTheBuiltCards) {
    // 250 items against a limit of 100 cards: a selection taken from the built cards would stop at
    // 100.
    addMany(250);
    ASSERT_EQ(controller->visibleDashboardItemLimit(), 100);
    controller->setDashboardEditing(true);
    // One item is selected beforehand, so the toggle starts from a partial selection. It must fill
    // it up, not invert it to 249.
    controller->toggleItemSelection(itemAt(0)->id());
    controller->toggleSelectAll(); // a partial selection becomes full
    EXPECT_EQ(controller->selectedCount(), 250);
    const DashboardTopbarModel controls = controller->topbarModel();
    EXPECT_EQ(controls.selectToggleTitle(), QStringLiteral("Deselect All"));
    EXPECT_EQ(controls.deleteTitle(), QStringLiteral("Delete ") + QLocale().toString(250));
    // The selected ids are held in a set, which has no order of its own, so the order has to come
    // from the listing.
    EXPECT_EQ(controller->selectedIdsInGridOrder(), controller->listing().ids);

    controller->deleteSelectedItems();
    EXPECT_FALSE(controller->isDashboardEditing());
    refresh();
    EXPECT_TRUE(controller->listing().isEmpty());

    controller->restoreDeletedItems();
    refresh();
    controller->setDashboardEditing(true);
    controller->toggleSelectAll();
    controller->toggleSelectAll(); // full: empties
    EXPECT_EQ(controller->selectedCount(), 0);
}

TEST_F(DashboardControllerTest, PinAndUnpinCountOnlyTheItemsThatChange) {
    // One of the three selected items is pinned already, so pinning the selection changes and
    // reports two.
    ItemPtr pinned = add(QStringLiteral("pinned"), 1, true);
    ItemPtr a = add(QStringLiteral("a"), 2);
    ItemPtr b = add(QStringLiteral("b"), 3);
    refresh();
    controller->setDashboardEditing(true);
    for (const ItemPtr &item : {pinned, a, b})
        controller->toggleItemSelection(item->id());
    EXPECT_EQ(controller->selectedPinnedCount(), 1);
    controller->setPinnedForSelection(true);
    EXPECT_EQ(feedback().message, QStringLiteral("2 items pinned"));
    // The pinned count and the button states follow the listing, so they are read after a refresh.
    refresh();
    EXPECT_EQ(controller->selectedPinnedCount(), 3);
    EXPECT_FALSE(controller->topbarModel().isPinEnabled());
    EXPECT_TRUE(controller->topbarModel().isUnpinEnabled());
    EXPECT_TRUE(controller->isDashboardEditing());

    const QString before = feedback().message;
    controller->setPinnedForSelection(true); // nothing to change: no message
    EXPECT_EQ(feedback().message, before);

    // Taking out two of the three leaves just "b" selected, hence a single item unpinned.
    controller->toggleItemSelection(pinned->id());
    controller->toggleItemSelection(a->id());
    controller->setPinnedForSelection(false);
    EXPECT_EQ(feedback().message, QStringLiteral("1 item unpinned"));

    LogCapture log;
    FailureScript failing;
    failing.failEverySave().install(context);
    refresh();
    // The selection is now "a" and "b". "b" is already unpinned, so "a" is the one item this
    // failing call tries to change.
    controller->toggleItemSelection(a->id());
    controller->setPinnedForSelection(false);
    EXPECT_EQ(feedback().message, QStringLiteral("Couldn't update pinned items"));
    // The item itself is put back after the failed save, not just reported as an error.
    EXPECT_TRUE(a->isPinned());
}

TEST_F(DashboardControllerTest, CopyAndOpenResultsAndTheUpdateButton) {
    struct Case {
        // Pointers to member functions are stored here as callables that take the controller, so
        // the table can hold the calls.
        std::function<void(DashboardController &)> call;
        QString message;
        bool isError;
        double duration;
    } cases[] = {
        {&DashboardController::cardCopyCompleted, QStringLiteral("Copied to clipboard"), false, 1.5},
        {&DashboardController::detailsCopyCompleted, QStringLiteral("Copied to clipboard"), false, 1.5},
        {&DashboardController::cardCopyFailed, QStringLiteral("Couldn't copy the item"), true, 4.0},
        {&DashboardController::detailsCopyFailed,
         QStringLiteral("Couldn't copy. Use Try again in Item Details."), true, 4.0},
        {&DashboardController::cardOpenLinkFailed, QStringLiteral("Couldn't open the link"), true, 4.0},
    };
    // The cases share one controller and no time passes between them, so each message replaces one
    // that is still visible.
    for (const Case &c : cases) {
        c.call(*controller);
        EXPECT_EQ(feedback().message, c.message);
        EXPECT_EQ(feedback().isError, c.isError);
        EXPECT_DOUBLE_EQ(feedback().duration, c.duration);
    }
    controller->checkForUpdates();
    EXPECT_EQ(updateChecks, 1);
    // Set after the controller was built: the top bar asks the callback for the update each time
    // its values are read.
    update = AvailableAppUpdate{QStringLiteral("2.0"), QStringLiteral("200")};
    EXPECT_EQ(controller->topbarValues().availableUpdate, update);
}

// ---- Top bar ----------------------------------------------------------------------------------

TEST_F(DashboardControllerTest, TitlesAndFiltering) {
    // One prefix is removed, not more: "col_col_x" is a collection named "col_x". A key without a
    // prefix is its own title.
    const std::pair<QString, QString> titles[] = {
        {"sys_Pinned", "Pinned"}, {"smart_Colors", "Colors"}, {"col_Work", "Work"},
        {"app_Editor", "Editor"}, {"sys_Settings", "All"},    {"All", "All"},
        {"col_col_x", "col_x"},
    };
    for (const auto &[key, title] : titles)
        EXPECT_EQ(DashboardController::titleForCategory(key), title) << key.toStdString();
    // A search of blanks and line breaks alone does not count as filtering.
    controller->setSearchText(QStringLiteral(" \n "));
    EXPECT_FALSE(controller->topbarValues().isFiltering);
    controller->setSearchText(QStringLiteral(" a "));
    EXPECT_TRUE(controller->topbarValues().isFiltering);
}

// ---- Hovered-card copy ------------------------------------------------------------------------

TEST_F(DashboardControllerTest, HoveredCopyProviderOnlyOverAnOpenGrid) {
    const QList<ItemPtr> items = addMany(1);
    int copies = 0;
    controller->setHoveredCopyActionSource(
        [&] { return DashboardController::CopyAction([&] { ++copies; }); });
    // A single open thing is enough to withhold the action, so each row after the first turns on
    // just one.
    struct Case {
        const char *name;
        bool settings, details, modal, setupShown, provided;
    } cases[] = {
        {"open grid", false, false, false, false, true},
        {"settings", true, false, false, false, false},
        {"details open", false, true, false, false, false},
        {"collection modal", false, false, true, false, false},
        {"setup shown", false, false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is checked by itself first, then through the controller, against the same
        // expected column. An open modal and the setup screen reach the rule as one flag.
        EXPECT_EQ(DashboardHoverCopy::providesAction(c.settings, c.details, c.modal || c.setupShown),
                  c.provided);
        makeController(!c.setupShown);
        // The source belongs to the controller, so the one just built has to be given it again.
        controller->setHoveredCopyActionSource(
            [&] { return DashboardController::CopyAction([&] { ++copies; }); });
        if (c.settings)
            controller->showSettingsTab();
        if (c.details)
            controller->setSelectedItem(items[0]);
        controller->setShowingCollectionModal(c.modal);
        const auto provider = controller->hoveredCardCopyActionProvider();
        EXPECT_EQ(bool(provider), c.provided);
        EXPECT_EQ(bool(controller->hoveredCardCopyAction()), c.provided);
        if (provider) {
            const int before = copies;
            // The first call asks for the action of the card now under the pointer, and the second
            // runs it.
            provider()();
            EXPECT_EQ(copies, before + 1);
        }
    }
}

TEST_F(DashboardControllerTest, HoveredCopyTargetUpdates) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // The current target lives in these two variables, which each update changes in place. An
    // update with an action sets the target, and one with null clears it if the id still matches.
    std::optional<QUuid> id;
    std::function<void()> action;
    int copiedA = 0, copiedB = 0;
    DashboardHoverCopy::applyTargetUpdate(id, action, a, [&] { ++copiedA; });
    DashboardHoverCopy::applyTargetUpdate(id, action, b, [&] { ++copiedB; }); // B enters before A leaves
    // The leave of A arrives after B has entered. Clearing without comparing ids would lose B, the
    // card the pointer is now over.
    DashboardHoverCopy::applyTargetUpdate(id, action, a, nullptr);
    ASSERT_EQ(id, b);
    action();
    EXPECT_EQ(copiedB, 1);
    EXPECT_EQ(copiedA, 0);
    DashboardHoverCopy::applyTargetUpdate(id, action, b, nullptr); // B leaves or is taken out
    EXPECT_FALSE(id.has_value());
    EXPECT_FALSE(bool(action));
    DashboardHoverCopy::applyTargetUpdate(id, action, a, nullptr); // nothing to clear
    EXPECT_FALSE(id.has_value());
}

// ---- Key-change animation ---------------------------------------------------------------------

TEST_F(DashboardControllerTest, CategorySwitchAnimation) {
    // Reduced motion, a keyboard switch or the settings key each rule the animation out alone. The
    // settings key is compared as a whole, so a collection named "sys_Settings" is still animated.
    struct Case {
        bool reduceMotion, keyboard;
        QString key;
        bool animated;
    } cases[] = {
        {false, false, "smart_Text", true},       {true, false, "smart_Text", false},
        {false, true, "smart_Text", false},       {false, false, "sys_Settings", false},
        {false, false, "col_sys_Settings", true},
    };
    for (const Case &c : cases) {
        const auto animation = DashboardCategorySwitchAnimation::decide(c.reduceMotion, c.keyboard, c.key);
        EXPECT_EQ(animation.has_value(), c.animated) << c.key.toStdString();
        if (animation) {
            EXPECT_EQ(*animation, (DashboardCategorySwitchAnimation{0.23, 1, 0.32, 1, 0.24}));
        }
    }
}

} // namespace
