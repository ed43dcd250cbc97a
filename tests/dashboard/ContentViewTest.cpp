/*
 * Drives a complete dashboard view through its controller, posted notifications and simulated
 * mouse and key input, then checks what it shows. A ShellEnvironment supplies the store, settings,
 * notifications and setup progress that test and view share, so a test changes the model and
 * saves, or posts a notification, and looks at the view afterwards. The view follows a save on a
 * later turn of the event loop, so the results of a save are awaited with qWaitFor, while many
 * effects of controller calls and keys are checked at once. The grid test near the end adds two
 * free helpers that compare the cards on screen with the controller's listing, by position and by
 * a click.
 */
#include "dashboard/ContentView.h"
#include "cards/CollectionCreationModal.h"
#include "cards/CollectionMembershipRow.h"
#include "cards/CollectionModalLayer.h"
#include "cards/CollectionNameField.h"
#include "cards/KestrovaCardView.h"
#include "cards/ManageCollectionsModal.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "dashboard/DashboardTopbar.h"
#include "dashboard/EmptyStateView.h"
#include "model/CategoryDefinition.h"
#include "model/HistoryClearing.h"
#include "platform/settings/SettingsKeys.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsAlertDialog.h"
#include "settings/StoragePageController.h"
#include "settings/StorageSettingsPage.h"
#include "settings/StorageValuePicker.h"
#include "sidebar/DetailsNoteEditor.h"
#include "sidebar/SidebarDetailsView.h"
#include "sidebar/SidebarMenuView.h"
#include "support/FakeDesktopAppearance.h"
#include "support/FakeStorageOperations.h"
#include "support/ShellEnvironment.h"
#include "support/TestImages.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using SetupStep = PermissionSetupProgress::Step;

// The view works on objects owned by the environment it is given, so a test declares the
// environment first and the view after it; locals are destroyed in reverse order, and the view
// goes first. The factory and the preview callback capture the fixture, which outlives both.
class ContentViewTest : public ::testing::Test {
protected:
    // Builds a view on the given environment without showing it. The two callbacks write to the
    // fixture's counters whichever environment is passed.
    std::unique_ptr<ContentView> makeView(ShellEnvironment &environment) {
        auto factory = [this](PermissionSetupProgress &progress, QWidget *parent) -> QWidget * {
            ++screensBuilt;
            // Compares with the fixture's own progress, not with that of the environment passed
            // in. Views on another environment therefore have to start with the setup completed,
            // so that no screen is built for them.
            EXPECT_EQ(&progress, &env.progress);
            return new QLineEdit(parent); // something that would take the keyboard
        };
        ContentView::Services services = environment.services.dashboard(&environment.deletionUndo);
        services.clock = &environment.clock;
        // Records the request and fetches nothing. A test that wants a picture stores the image
        // data on the item itself.
        services.requestLinkPreview = [this](const ItemPtr &item, ModelContext &) {
            previewRequests.append(item);
        };
        return std::make_unique<ContentView>(environment.progress, environment.store.context(),
                                             environment.defaults, environment.notifications, factory,
                                             std::move(services));
    }

    // The view of a window of a usual size, on screen.
    std::unique_ptr<ContentView> shownView(ShellEnvironment &environment) {
        // Showing matters as much as the size: isVisible() is false for a child as long as its
        // window is hidden, so tests that check visibility need a shown view. The details pane
        // test works out its geometry from this size.
        auto view = makeView(environment);
        view->resize(1200, 800);
        view->show();
        return view;
    }

    // Stands at an unfinished step, so a view made on it starts under the setup screen. Tests of
    // the dashboard itself make a second environment that is completed.
    ShellEnvironment env{SetupStep::accessibility};
    // Calls of the factory so far; it tells a screen that was kept from one that was built again.
    int screensBuilt = 0;
    // The items the view asked a link preview for, oldest first.
    QList<ItemPtr> previewRequests;
};

TEST_F(ContentViewTest, TheSetupScreenCoversEverythingUntilTheSetupIsCompleted) {
    auto view = makeView(env);
    view->resize(800, 500);
    view->show();
    ASSERT_NE(view->permissionSetupOverlay(), nullptr);
    // The overlay is a child of the view, so covering everything means having exactly the view's
    // rect, at first and again after the resize below.
    EXPECT_EQ(view->permissionSetupOverlay()->geometry(), view->rect());
    EXPECT_TRUE(view->isDashboardInteractionBlocked());
    view->resize(900, 600);
    EXPECT_EQ(view->permissionSetupOverlay()->geometry(), view->rect());

    // Moving between the unfinished steps keeps the one screen.
    env.progress.advance();
    // Forward and back again: the steps change twice, yet the factory has still run only once.
    env.progress.back();
    EXPECT_EQ(screensBuilt, 1);
    ASSERT_NE(view->permissionSetupOverlay(), nullptr);

    // A QPointer turns null when its widget is destroyed. It shows that the screen is really
    // freed, not just hidden or forgotten by the view.
    QPointer<QWidget> screen = view->permissionSetupOverlay();
    env.progress.complete();
    EXPECT_EQ(view->permissionSetupOverlay(), nullptr);
    EXPECT_FALSE(view->isDashboardInteractionBlocked());
    QTest::qWait(0);
    // A widget given to deleteLater() lives until its deferred deletion is delivered. Sending
    // those events here makes the check below independent of when the event loop would get to
    // them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
}

TEST_F(ContentViewTest, ACompletedSetupLaysNothingOver) {
    ShellEnvironment done(SetupStep::completed);
    auto view = makeView(done);
    EXPECT_EQ(view->permissionSetupOverlay(), nullptr);
    EXPECT_FALSE(view->isDashboardInteractionBlocked());
    // The factory is not even called, so no hidden setup widget exists that could take the
    // keyboard.
    EXPECT_EQ(screensBuilt, 0);
}

TEST_F(ContentViewTest, TheGridListsLiveItemsAndTheEmptyStateShowsWithoutThem) {
    ShellEnvironment done(SetupStep::completed);
    auto view = shownView(done);
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->titleText(), QStringLiteral("No items yet"));
    EXPECT_EQ(view->emptyState()->messageText(),
              QStringLiteral(
                  "Copy something to start your clipboard history. Kestrova saves it here automatically."));

    done.addText(QStringLiteral("one"), 1);
    ItemPtr deleted = done.addText(QStringLiteral("gone"), 2);
    // A deletion date takes the item out of the listing while its record stays in the store, so
    // three stored items show as two.
    deleted->setDeletedAt(testTime(3));
    // save() gives a value that tests true only on failure, which is why success is asserted with
    // ASSERT_FALSE throughout.
    ASSERT_FALSE(done.store.context().save());
    done.addText(QStringLiteral("two"), 4);
    // Every save is followed, in one evaluation per turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grid()->displayedCount() == 2; }, 5000));
    EXPECT_EQ(view->topbar()->values().itemCount, 2);
    // Waited for separately from the count: the empty state may still be visible when the grid
    // already has its cards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->emptyState()->isVisible(); }, 5000));
}

TEST_F(ContentViewTest, SwitchToSettingsShowsTheSettingsScreenAndBackReturnsToTheKeyThatWasLeft) {
    ShellEnvironment done(SetupStep::completed);
    auto view = shownView(done);
    // A key other than the default, so that coming back to it shows that the key was remembered
    // and not reset.
    view->controller().setSelectedCategory(QStringLiteral("smart_Text"));
    done.notifications.postSwitchToSettingsTab();
    EXPECT_TRUE(view->isShowingSettings());
    ASSERT_NE(view->settingsView(), nullptr);
    EXPECT_FALSE(view->dashboardStack()->isVisible());
    // Settings is a key of the sidebar like the categories are, so the sidebar's selection moves
    // there and has to move back later.
    EXPECT_EQ(view->sidebar()->selectedCategory(), QStringLiteral("sys_Settings"));

    view->settingsView()->backButton()->click();
    EXPECT_FALSE(view->isShowingSettings());
    EXPECT_EQ(view->controller().selectedCategory(), QStringLiteral("smart_Text"));
    EXPECT_EQ(view->sidebar()->selectedCategory(), QStringLiteral("smart_Text"));
    EXPECT_TRUE(view->dashboardStack()->isVisible());
    QTest::qWait(0);
    // The screen has stopped showing by now, but its widget may still await deletion;
    // settingsView() is expected to be null once that is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->settingsView(), nullptr);
}

TEST_F(ContentViewTest, TheSettingsScreenWorksOnTheDashboardsSettingsAndEveryOpeningStartsAtGeneral) {
    ShellEnvironment done(SetupStep::completed);
    auto view = makeView(done);
    view->resize(1200, 800);
    view->show();
    done.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view->settingsView(), nullptr);
    InAppSettingsController &screen = view->settingsView()->controller();
    // Compares addresses: the screen has to work on the same settings object as the dashboard, not
    // on a second one with equal values.
    EXPECT_EQ(&screen.settings(), &done.defaults);
    screen.selectTab(QStringLiteral("Privacy"));
    screen.setSyncEnabled(true);
    EXPECT_TRUE(done.defaults.value(SettingsKeys::syncEnabled));

    view->settingsView()->backButton()->click();
    QTest::qWait(0);
    // The old screen has to be gone before the next opening, otherwise the check below could be
    // reading the controller that still has Privacy selected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view->settingsView(), nullptr);
    EXPECT_EQ(view->settingsView()->controller().selectedTab(), QStringLiteral("General"));
}

// The Storage page reached from the dashboard reads the dashboard's history, and clearing it there
// empties the dashboard the user goes back to and takes away the undo of an earlier deletion.
TEST_F(ContentViewTest, TheStoragePageWorksOnTheDashboardsHistoryAndClearingEmptiesTheDashboard) {
    // A store file: the clearing works on a connection of its own.
    ShellEnvironment done(SetupStep::completed, TestStore::Kind::File);
    done.addText(QStringLiteral("one"), 1);
    done.addText(QStringLiteral("two"), 2);
    // Gets the undo as well as the store, since clearing must also drop the deletions that could
    // still be undone.
    HistoryClearing clearing(done.store.container(), done.deletionUndo);
    FakeStorageFilePanels panels;
    FakeOperationProgress progress;
    int budgetCleanups = 0;
    // Assembled by hand because makeView() leaves the settings services as the environment
    // supplies them, and this test needs its own clearing, panels, progress and budget callback.
    ContentView::Services services = done.services.dashboard(&done.deletionUndo);
    services.clock = &done.clock;
    services.settings.container = &done.store.container();
    services.settings.clearing = &clearing;
    services.settings.filePanels = &panels;
    services.settings.operationProgress = &progress;
    services.settings.enforceStorageBudget = [&] { ++budgetCleanups; };
    // The empty factory is enough because the setup is completed and no screen is asked for. The
    // services hold pointers to the locals above, which are declared earlier and so outlive the
    // view.
    ContentView view(done.progress, done.store.context(), done.defaults, done.notifications, {},
                     std::move(services));
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.grid()->displayedCount() == 2; }, 5000));
    // A deletion the dashboard still offers to undo.
    ItemPtr deleted = done.addText(QStringLiteral("deleted"), 3);
    // Goes through the undo object rather than setting a deletion date, so the controller has one
    // deletion on offer that the clearing must take away.
    ASSERT_TRUE(done.deletionUndo.deleteItems({deleted}, done.store.context()));
    ASSERT_EQ(view.controller().deletedItemCount(), 1);

    done.notifications.postSwitchToSettingsTab();
    ASSERT_NE(view.settingsView(), nullptr);
    view.settingsView()->controller().selectTab(QStringLiteral("Storage"));
    auto *page = qobject_cast<StorageSettingsPage *>(view.settingsView()->shownPage());
    ASSERT_NE(page, nullptr);
    // Two and not three: the item just deleted is no longer counted among the saved items.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->usageValue(QStringLiteral("Saved Items"))->text() == QStringLiteral("2"); },
        5000));
    // The signal is emitted directly because a combo box sends activated() only for a choice by
    // the user, not when code sets its index. One choice must enforce the budget exactly once.
    Q_EMIT page->budgetPicker()->activated(0);
    EXPECT_EQ(budgetCleanups, 1);

    page->dataButton(StoragePageModel::DataAction::clearHistory)->click();
    SettingsAlertDialog *dialog = view.settingsView()->clearHistoryDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    dialog->button(QStringLiteral("Clear History"))->click();
    // The click only starts the clearing. Its end is known by the feedback appearing, and the
    // limit is generous because the work goes through a store file.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.settingsView()->storageController()->storageFeedback().has_value(); }, 60000));
    EXPECT_EQ(view.settingsView()->storageController()->storageFeedback(),
              SettingsFeedback::success(QStringLiteral("Clipboard history cleared.")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->usageValue(QStringLiteral("Saved Items"))->text() == QStringLiteral("0"); },
        5000));

    // Nothing deleted earlier can come back.
    EXPECT_EQ(view.controller().deletedItemCount(), 0);
    // The count above is what the dashboard offers; this asks the undo object itself, which must
    // refuse because it has nothing left to restore.
    EXPECT_FALSE(done.deletionUndo.undo(done.store.context()));

    view.settingsView()->backButton()->click();
    // The grid was out of sight during the clearing, so this shows that it follows the store's
    // change all the same.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.grid()->displayedCount() == 0; }, 5000));
    EXPECT_EQ(view.topbar()->values().itemCount, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.emptyState()->isVisible(); }, 5000));
}

TEST_F(ContentViewTest, TheDetailsPaneOpensForTheSelectedItemAndAClickOnTheDimmerClosesIt) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("details"), 1);
    auto view = shownView(done);
    view->controller().setSelectedItem(item);
    ASSERT_NE(view->detailsPane(), nullptr);
    EXPECT_TRUE(view->detailsLayer()->isVisible());
    EXPECT_EQ(view->detailsPane()->item()->id(), item->id());
    // On its surface: 8 points of room on every side of the window's trailing edge.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->detailsPane()->geometry().right() == view->width() - 1 - 8; }, 5000));
    EXPECT_EQ(view->detailsPane()->width(), 340);
    EXPECT_EQ(view->detailsPane()->geometry().top(), 8);
    EXPECT_EQ(view->detailsPane()->geometry().bottom(), view->height() - 1 - 8);

    // A click inside the pane keeps it; one on the dimmed rest closes it.
    QTest::mouseClick(view->detailsLayer(), Qt::LeftButton, {}, view->detailsPane()->geometry().center());
    EXPECT_NE(view->controller().selectedItem(), nullptr);
    // At x = 100 the click is far left of the pane, which starts at 852, so it lands on the dimmed
    // part of the same layer.
    QTest::mouseClick(view->detailsLayer(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(view->controller().selectedItem(), nullptr);
    // The selection is cleared at once, but the layer may stay visible a little longer while it
    // closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->detailsLayer()->isVisible(); }, 5000));
}

// With the details pane open, Ctrl+C copies its item wherever the focus is in the window, the
// sidebar's search field included; a field with selected text copies its selection instead.
TEST_F(ContentViewTest, CtrlCWithTheDetailsPaneOpenCopiesTheItemUnlessTheFocusedFieldHasASelection) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("the item"), 1);
    item->setNote(QStringLiteral("a note"));
    ASSERT_FALSE(done.store.context().save());
    auto view = shownView(done);
    view->activateWindow();
    // Keyboard focus is given to a widget only in the active window; without this wait the focus
    // checks in the loop could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QLineEdit *search = view->sidebar()->searchField()->lineEdit();
    QTest::keyClicks(search, QStringLiteral("item"));
    view->controller().setSelectedItem(item);
    SidebarDetailsView *pane = view->detailsPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->textPreview(), nullptr);
    // Two clipboards tell who did the copying. The view copies an item to this fake pasteboard,
    // while a text field copies its own selection to the application's clipboard.
    FakePasteboard &pasteboard = done.services.pasteboard;

    // Selects the first characters of a text view, or nothing (the caret at the end).
    const auto selectingStart = [](QPlainTextEdit *edit, int length) {
        // Captures by value, since the returned function is called long after these parameters are
        // gone.
        return [edit, length](bool on) {
            QTextCursor cursor(edit->document());
            cursor.movePosition(on ? QTextCursor::Start : QTextCursor::End);
            if (on)
                cursor.setPosition(length, QTextCursor::KeepAnchor);
            // The edit keeps its own cursor, so the changed copy has no effect until it is set.
            // With length 3 on "the item" the selection is "the".
            edit->setTextCursor(cursor);
        };
    };
    const struct {
        const char *where;
        QWidget *field;
        // Each case brings its own way to select because a line edit and a text view have
        // different interfaces for it.
        std::function<void(bool)> select; // the selection, or none
        QString selection;
    } cases[] = {
        {"the sidebar's search field", search,
         [&](bool on) { on ? search->setSelection(0, 2) : search->deselect(); }, QStringLiteral("it")},
        {"the note editor", pane->noteEditor(), selectingStart(pane->noteEditor(), 1), QStringLiteral("a")},
        {"the item's text", pane->textPreview(), selectingStart(pane->textPreview(), 3),
         QStringLiteral("the")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        c.field->setFocus();
        // Setting the focus can silently fail, and the key would then test some other field than
        // the one named in the trace.
        ASSERT_EQ(QApplication::focusWidget(), c.field);

        c.select(false);
        // A marker that differs from the item's text. It must be replaced when the item is copied,
        // and must survive further down when the field copies its selection instead.
        pasteboard.copyText(QStringLiteral("from elsewhere"));
        QTest::keyClick(c.field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(pasteboard.string(), QStringLiteral("the item"));

        c.select(true);
        pasteboard.copyText(QStringLiteral("from elsewhere"));
        // Emptied so that the selection found afterwards can only come from this key press, not
        // from the case before.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(c.field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(pasteboard.string(), QStringLiteral("from elsewhere"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.selection);
    }
}

TEST_F(ContentViewTest, CollectionDialogsComeFromTheControllerAndTheBackdropClosesThem) {
    ShellEnvironment done(SetupStep::completed);
    auto view = shownView(done);
    view->controller().setShowingCollectionModal(true);
    ASSERT_NE(view->collectionModalLayer()->dialog(), nullptr);
    EXPECT_TRUE(view->collectionModalLayer()->isVisible());
    // The dashboard beneath is disabled while a dialog is up, and has to be enabled again when the
    // backdrop closes it.
    EXPECT_FALSE(view->dashboardStack()->isEnabled());

    // The corner of the layer, clear of the dialog, so the click counts as one on the backdrop.
    QTest::mouseClick(view->collectionModalLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view->controller().isShowingCollectionModal());
    EXPECT_FALSE(view->collectionModalLayer()->isVisible());
    EXPECT_TRUE(view->dashboardStack()->isEnabled());
}

// The collection names the membership editor on screen lists, in order.
QStringList listedCollections(const ContentView &view) {
    QStringList names;
    auto *editor = qobject_cast<ManageCollectionsModal *>(view.collectionModalLayer()->dialog());
    // With another dialog or none on screen the result is a list no test expects, so a comparison
    // fails with a readable text instead of a null pointer being followed.
    if (!editor)
        return {QStringLiteral("<no membership editor>")};
    for (CollectionMembershipRow *row : editor->rows())
        names << row->collection()->name();
    return names;
}

TEST_F(ContentViewTest, ACollectionCreatedFromTheMembershipEditorIsListedWhenItComesBack) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("to file away"), 1);
    auto view = shownView(done);
    view->controller().manageCollections(item);
    auto *empty = qobject_cast<ManageCollectionsModal *>(view->collectionModalLayer()->dialog());
    ASSERT_NE(empty, nullptr);
    // The button belongs to the editor's empty state: it is there while no collection exists and
    // null once there is one, as checked again at the end.
    ASSERT_NE(empty->createCollectionButton(), nullptr) << "no collection yet";
    empty->createCollectionButton()->click();

    auto *create = qobject_cast<CollectionCreationModal *>(view->collectionModalLayer()->dialog());
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->nameField()->lineEdit(), QStringLiteral("Receipts"));
    // The editor gives way to the creation dialog and comes back after this call, so the layer's
    // dialog is looked up anew at each stage and the earlier pointers are not used again.
    create->submit();

    // At once, with no refresh asked for.
    EXPECT_EQ(listedCollections(*view), QStringList{QStringLiteral("Receipts")});
    auto *editor = qobject_cast<ManageCollectionsModal *>(view->collectionModalLayer()->dialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->createCollectionButton(), nullptr) << "no longer the empty state";
    EXPECT_EQ(view->controller().selectedCategory(), QStringLiteral("smart_All")) << "the selection stays";
}

TEST_F(ContentViewTest, TheMembershipEditorFollowsCollectionsAddedMeanwhileAndKeepsItsTicks) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("to file away"), 1);
    ModelContext &context = done.store.context();
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#FF383C"), false);
    context.insert(work);
    ASSERT_FALSE(context.save());
    auto view = shownView(done);
    view->controller().manageCollections(item);
    auto *editor = qobject_cast<ManageCollectionsModal *>(view->collectionModalLayer()->dialog());
    ASSERT_NE(editor, nullptr);
    // A tick changes only the editor's draft, which maps a collection's id to the membership
    // wanted. It is not submitted here, so it exists nowhere but in the editor.
    editor->model().toggle(work->id());
    ASSERT_EQ(editor->model().draft().changes.value(work->id()), true);

    // Another computer's collection arrives through sync.
    const CategoryDefinitionPtr home =
        CategoryDefinition::create(QStringLiteral("Home"), QStringLiteral("#34C759"), false);
    context.insert(home);
    ASSERT_FALSE(context.save());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Home stands before Work although it was inserted later, so the new collection is not
            // simply appended to the rows.
            return listedCollections(*view) == (QStringList{QStringLiteral("Home"), QStringLiteral("Work")});
        },
        5000))
        << listedCollections(*view).join(", ").toStdString();
    // Looked up again because the editor on screen may not be the one from before the update. Its
    // draft must still hold the one tick, with no entry for Home.
    editor = qobject_cast<ManageCollectionsModal *>(view->collectionModalLayer()->dialog());
    EXPECT_EQ(editor->model().draft().changes, (QHash<QUuid, bool>{{work->id(), true}}));
}

TEST_F(ContentViewTest, AnOpenDetailsPaneShowsANoteChangedElsewhereAndTypingGoesOnFromIt) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("with a note"), 1);
    item->setNote(QStringLiteral("mine"));
    ASSERT_FALSE(done.store.context().save());
    auto view = shownView(done);
    view->controller().setSelectedItem(item);
    ASSERT_NE(view->detailsPane(), nullptr);
    DetailsNoteEditor *editor = view->detailsPane()->noteEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("mine"));

    // Sync puts another computer's note into the store.
    item->setNote(QStringLiteral("theirs"));
    ASSERT_FALSE(done.store.context().save());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText() == QStringLiteral("theirs"); }, 5000));

    editor->setFocus();
    // The caret's place after the text was replaced is not relied on. From the end, the key turns
    // "theirs" into "theirs!"; a stale "mine" in the editor would give "mine!".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Exclam);
    EXPECT_EQ(item->note(), QStringLiteral("theirs!")) << "the keystroke goes on from the note shown";
    // The keystroke was saved too, not only set on the item: nothing in the context is left
    // unsaved.
    EXPECT_FALSE(done.store.context().hasChanges());
}

TEST_F(ContentViewTest, OpeningALinkAsksForItsPreviewAndAPreviewStoredMeanwhileShows) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr link = done.addText(QStringLiteral("https://example.org/article"), 1, QStringLiteral("link"));
    ItemPtr text = done.addText(QStringLiteral("plain words"), 2);
    auto view = shownView(done);
    // Plain text is opened first to show that a request is made whatever the kind of item. That
    // makes two requests, of which the link's is the last.
    view->controller().setSelectedItem(text);
    view->controller().setSelectedItem(link);
    ASSERT_NE(view->detailsPane(), nullptr);
    // The service decides whether to fetch; the pane asks for every item it opens.
    ASSERT_EQ(previewRequests.size(), 2);
    EXPECT_EQ(previewRequests.last()->id(), link->id());
    EXPECT_TRUE(view->detailsPane()->previewPicture().isNull());

    link->setSocialPreviewImageData(encodedTestImage(120, 60, QColor(20, 120, 200), "png"));
    link->refreshStoredDataByteCount();
    ASSERT_FALSE(done.store.context().save());
    // The pane stays open on the same item, so the picture has to reach it through the save alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->detailsPane()->previewPicture().isNull(); }, 10000));
    EXPECT_FALSE(view->detailsPane()->isPreviewPicturePending());
}

TEST_F(ContentViewTest, AKeyChangeFadesTheGridUnlessMadeFromTheKeyboardOrWithReduceMotion) {
    // Reduce motion is a setting shared by the whole process; the guard keeps this test's changes
    // to it from reaching other tests.
    SharedDesktopAppearanceGuard appearance;
    ShellEnvironment done(SetupStep::completed);
    done.addText(QStringLiteral("words"), 1);
    auto view = shownView(done);
    const auto fading = [&] { return view->categorySwitchCover()->isVisible(); };

    QTest::mouseClick(view->sidebar(), Qt::LeftButton, {}, QPoint(5, 5)); // the last input is a click
    view->controller().setSelectedCategory(QStringLiteral("smart_Text"));
    EXPECT_TRUE(fading());
    // The fade is drawn by a cover laid over the grid's parent, so it has to fill that parent
    // completely.
    EXPECT_EQ(view->categorySwitchCover()->geometry(), view->grid()->parentWidget()->rect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fading(); }, 5000)) << "the fade ends";

    // The controller call is the same as before; only the kind of the last input differs, and that
    // decides whether the change fades.
    QTest::keyClick(view->sidebar(), Qt::Key_Tab);
    view->controller().setSelectedCategory(QStringLiteral("smart_All"));
    EXPECT_FALSE(fading()) << "from the keyboard";

    QTest::mouseClick(view->sidebar(), Qt::LeftButton, {}, QPoint(5, 5));
    appearance.desktop.setReduceMotion(true);
    view->controller().setSelectedCategory(QStringLiteral("smart_Text"));
    EXPECT_FALSE(fading()) << "reduce motion";
    // Motion is allowed again and the last input is still the click, so the settings key is the
    // one remaining reason for not fading.
    appearance.desktop.setReduceMotion(false);
    view->controller().setSelectedCategory(QStringLiteral("sys_Settings"));
    EXPECT_FALSE(fading()) << "the settings screen";
}

// What the grid shows of the dashboard's listing: every card on screen that is not fading out is
// the grid's card for its item's position in the listing, and each position in view has its card.
// Once the cards have settled each also stands at its position's place.
void expectGridShowsListing(ContentView &view, bool settled) {
    // Checks both ways: from each card to its position in the listing, then from each built
    // position in view to a card. The first finds stale, doubled or covered cards, the second
    // finds gaps.
    DashboardGridView *grid = view.grid();
    const DashboardListing &listing = view.controller().listing();
    // The layout gives places within the whole content, while a card's pos() is relative to the
    // scrolled view. A card placed at y = 1000 with the grid scrolled to 900 must stand at 100.
    const QPoint offset(grid->horizontalScrollBar()->value(), grid->verticalScrollBar()->value());
    QSet<qsizetype> shown;
    for (KestrovaCardView *card : grid->cardWidgets()) {
        if (!card->isVisible())
            continue;
        // A card fading out may belong to an item that is no longer listed, so it is exempt from
        // the checks below but must let clicks through to what lies under it.
        if (card->isLeaving()) {
            EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents))
                << "a leaving card takes no click";
            continue;
        }
        ASSERT_TRUE(card->item());
        // Negative when the item is not in the listing.
        const qsizetype index = listing.indexOf(card->item()->id());
        const QString text = card->item()->textContent().value_or(QString());
        EXPECT_GE(index, 0) << qPrintable(text) << " is no longer listed";
        EXPECT_EQ(grid->cardAt(index), card) << qPrintable(text) << " is drawn over the grid's card";
        EXPECT_FALSE(shown.contains(index)) << qPrintable(text) << " twice";
        shown.insert(index);
        if (settled) {
            EXPECT_EQ(card->pos(), grid->gridLayout().cardWidgetRect(index).topLeft() - offset)
                << qPrintable(text);
        }
    }
    // Stops at builtCount() because later positions of the listing have no cards yet.
    for (qsizetype index = 0; index < grid->builtCount(); ++index) {
        // toAlignedRect() rounds outwards, so a position of which only a sliver is in view must
        // have its card too.
        if (grid->gridLayout().cardWidgetRect(index).intersects(grid->viewRect().toAlignedRect())) {
            EXPECT_TRUE(shown.contains(index)) << "no card at " << index;
        }
    }
}

// A real click on the first card wholly in view (clear of the pills at the bottom) selects the
// item that card shows.
void expectClickSelectsTheCardSeen(ContentView &view) {
    DashboardGridView *grid = view.grid();
    const QRectF inView = grid->viewRect();
    qsizetype index = 0;
    // Contained, not merely touching: a card cut off by an edge could have its centre outside the
    // view, where the click would miss it.
    while (index < grid->builtCount() && !inView.contains(grid->gridLayout().cardWidgetRect(index)))
        ++index;
    ASSERT_LT(index, grid->builtCount());
    KestrovaCardView *card = grid->cardAt(index);
    ASSERT_TRUE(card);
    const QPoint centre = card->mapTo(&view, card->cardRect().center().toPoint());
    // Sent to the window and not to the card, so Qt looks for the widget at that point itself. A
    // leftover card or layer lying on top would take the click and be found out.
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(view.controller().selectedItem());
    // Compared with the listing at that position as well as through the click, so a card showing
    // another item than its position calls for fails here.
    EXPECT_EQ(view.controller().selectedItem()->id(), view.controller().listing().ids.at(index))
        << qPrintable(card->item()->textContent().value_or(QString()));
    // Closes the details pane again, leaving the view ready for the next change.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.controller().selectedItem());
}

// Each change of the listing is made with the grid scrolled to its end, so the content can get
// shorter than the scroll position: the cards shown then are the listing's, while the cards make
// their transition and after it, with and without reduce motion, and a click reaches the card seen.
TEST_F(ContentViewTest, AfterAnyChangeScrolledToTheEndTheCardsShownAreTheListing) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        SharedDesktopAppearanceGuard appearance;
        appearance.desktop.setReduceMotion(reduceMotion);
        // Each pass starts from a new store and window, so the counts below hold for both.
        ShellEnvironment done(SetupStep::completed);
        auto view = shownView(done);
        DashboardGridView *grid = view->grid();
        DashboardController &controller = view->controller();
        // The history arrives in the open window, whose grid then lists the sidebar's key.
        for (int i = 0; i < 30; ++i)
            done.store.context().insert(makeTextItem(QStringLiteral("note %1").arg(i), testTime(i)));
        ASSERT_FALSE(done.store.context().save());
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->displayedCount() == 30; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->emptyState()->isHidden(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitionRunning(); }, 10000));

        // Checked as soon as the grid has the new listing, before anything else runs.
        int changes = 0;
        // The context of the connection. Declared after the view and the counter, it is destroyed
        // before them, which cuts the connection before the references in the lambda go stale.
        QObject checks;
        // Connected after the first load, so that load is not counted. Slots run in the order of
        // connection, so those the view connected when it was built come before this one.
        QObject::connect(&controller, &DashboardController::listingChanged, &checks, [&] {
            ++changes;
            EXPECT_EQ(grid->isTransitionRunning(), !reduceMotion);
            // Without motion the cards must stand at their places at once; with motion only their
            // identity can be checked while they travel.
            expectGridShowsListing(*view, reduceMotion);
        });
        const auto atTheEnd = [&] {
            QScrollBar *bar = grid->verticalScrollBar();
            bar->setValue(bar->maximum());
            // Makes sure there was something to scroll; with everything in view the case would
            // test nothing.
            ASSERT_GT(bar->value(), 0);
        };
        // The count is awaited first, since before the change arrives no transition is running and
        // the second wait would end too early.
        const auto settle = [&](qsizetype count) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return grid->displayedCount() == count; }, 5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitionRunning(); }, 10000));
            expectGridShowsListing(*view, true);
            expectClickSelectsTheCardSeen(*view);
        };
        const auto lastShown = [&](qsizetype count) {
            // The tail of the listing: with 30 items and a count of 4 it starts at index 26 and
            // gives 26 to 29.
            return controller.displayedItems(controller.listing().size() - count, count);
        };
        QLineEdit *search = view->sidebar()->searchField()->lineEdit();

        {
            SCOPED_TRACE("search");
            atTheEnd();
            QTest::keyClicks(search, QStringLiteral("note 1"));
            // "note 1" is contained in note 1 and in note 10 to note 19, which makes 11.
            settle(11);
        }
        {
            SCOPED_TRACE("search cleared");
            atTheEnd();
            search->selectAll();
            QTest::keyClick(search, Qt::Key_Backspace);
            settle(30);
        }
        {
            SCOPED_TRACE("four deletions, one after another");
            for (int deleted = 1; deleted <= 4; ++deleted) {
                atTheEnd();
                controller.deleteItem(lastShown(1).first());
                // Waits for the count but not for the transition, so the next deletion can meet
                // cards that are still moving from the one before.
                ASSERT_TRUE(QTest::qWaitFor([&] { return grid->displayedCount() == 30 - deleted; }, 5000));
            }
            settle(26);
        }
        {
            SCOPED_TRACE("undo");
            atTheEnd();
            // One call brings back all four deletions, from 26 to 30.
            controller.restoreDeletedItems();
            settle(30);
        }
        {
            SCOPED_TRACE("a sync batch");
            atTheEnd();
            const QList<ItemPtr> atEnd = lastShown(4);
            ASSERT_EQ(atEnd.size(), 4);
            for (int i = 0; i < 3; ++i)
                done.store.context().remove(atEnd.at(i));
            atEnd.at(3)->setTextContent(QStringLiteral("note edited"));
            for (int i = 0; i < 2; ++i)
                done.store.context().insert(
                    makeTextItem(QStringLiteral("synced %1").arg(i), testTime(100 + i)));
            // One save for three removals, an edit and two insertions, so the grid gets them
            // together: 30 - 3 + 2 = 29.
            ASSERT_FALSE(done.store.context().save());
            settle(29);
        }
        // At least one change each for the search, its clearing, the undo and the sync batch, and
        // four for the deletions: 8. It proves that the checks in the slot really ran.
        EXPECT_GE(changes, 8);
    }
}

TEST_F(ContentViewTest, EscapeClosesTheInnermostOpenThing) {
    ShellEnvironment done(SetupStep::completed);
    ItemPtr item = done.addText(QStringLiteral("details"), 1);
    auto view = shownView(done);
    view->controller().setSelectedItem(item);
    // Opened over the details pane, so the dialog is the innermost and the first Escape must leave
    // the selection alone.
    view->controller().setShowingCollectionModal(true);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->controller().isShowingCollectionModal());
    EXPECT_NE(view->controller().selectedItem(), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(view->controller().selectedItem(), nullptr);
    // Without animation.
    EXPECT_FALSE(view->detailsLayer()->isVisible());
}

} // namespace
