/*
 * Types queries into the search field of a live settings window, opens results and checks which
 * page comes up, how far it is scrolled, what is outlined and what has the focus. A click on a
 * result row leads to a page, and there to the search target whose widget is revealed; the tests
 * read this back from the page's targets and its reveal overlay. Time comes from the fixture's
 * clock, which a test moves by hand, so the life of an outline is checked to the millisecond
 * without waiting.
 */
#include "SettingsFixture.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/FastPasteSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsRevealOverlay.h"
#include "settings/SettingsSearchResultRow.h"
#include "settings/SettingsSearchResultsPage.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsStepper.h"
#include "settings/ShortcutPresetPicker.h"
#include "settings/ShortcutsSettingsPage.h"
#include "settings/StorageSettingsPage.h"
#include "settings/StorageValuePicker.h"
#include "sidebar/SidebarItemButton.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemedLabel.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SettingsRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short enough that the lower settings of a page lie below the fold.
        view = fixture.makeView(QSize(1000, 520));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The focus checks need an active window: hasFocus stays false for a widget in an inactive
        // one.
        view->activateWindow();
    }
    // Types into the sidebar's search field, as the user does.
    void type(const QString &text) {
        // selectAll makes the new text replace the previous query instead of extending it. An
        // empty text sends no keys and so leaves the field as it was; to empty it, use the clear
        // button or the controller.
        QLineEdit *field = view->sidebar()->searchField()->lineEdit();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Looks only among the rows shown now, so the query has to be typed first. Without an exact
    // match the test is marked as failed and null comes back, which the caller must check.
    SettingsSearchResultRow *resultRow(const QString &title) {
        for (SettingsSearchResultRow *row : view->searchResultsPage()->visibleRows()) {
            if (row->entry().title == title)
                return row;
        }
        ADD_FAILURE() << "no result " << title.toStdString();
        return nullptr;
    }
    // The ASSERT_NE in here leaves only this helper, not the calling test, so the tests check the
    // shown page themselves afterwards.
    void openResult(const QString &query, const QString &title) {
        type(query);
        // Laid out, so that a row shown for the first time has a place to click.
        SettingsFixture::turn();
        SettingsSearchResultRow *row = resultRow(title);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        SettingsFixture::turn();
    }
    // The outline is drawn 4 points around the widget.
    static bool outlines(SettingsPage *page, QWidget *widget) {
        // Reckoned in page coordinates: a widget at (20, 100) of size 200 by 30 gives a rectangle
        // at (16, 96) of size 208 by 38.
        const QRectF expected =
            QRectF(QRect(widget->mapTo(page, QPoint(0, 0)), widget->size())).adjusted(-4, -4, 4, 4);
        // contains looks for an equal rectangle in the list, not for one that encloses the widget.
        // A hidden overlay counts as no outline, whatever rectangles it still holds.
        return page->revealOverlay()->isVisible() && page->revealOverlay()->outlineRects().contains(expected);
    }
    // True only when the whole widget is in view: scrolled off the top it gets a negative y, and
    // cut off at the bottom it reaches past the viewport's rectangle. The widget has to be a
    // descendant of the viewport.
    bool inViewport(QWidget *widget) {
        QScrollArea *scroll = view->shownScrollArea();
        const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(area);
    }

    // Members are destroyed in reverse order, so the view goes before the fixture it was made
    // from. Keep the fixture declared first.
    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
};

TEST_F(SettingsRevealTest, SearchResultsListMatchesOrSayNoneWhileTheTabsNarrow) {
    type(QStringLiteral("history"));
    EXPECT_TRUE(view->isShowingSearchResults());
    QStringList titles;
    for (SettingsSearchResultRow *row : view->searchResultsPage()->visibleRows())
        titles << row->entry().title + QStringLiteral(" | ") + row->secondaryLine();
    EXPECT_EQ(titles,
              (QStringList{QString::fromUtf8("Avoid Duplicate Items | Clipboard \u00B7 Capture Mode"),
                           QString::fromUtf8("Move to Top After Paste | Fast Paste \u00B7 Paste Behavior"),
                           QString::fromUtf8("Export History | Storage \u00B7 Data"),
                           QString::fromUtf8("Import History | Storage \u00B7 Data"),
                           QString::fromUtf8("Clear History | Storage \u00B7 Data")}));
    EXPECT_FALSE(view->searchResultsPage()->emptyText()->isVisibleTo(view.get()));
    EXPECT_EQ(
        view->sidebar()->visibleTabTitles(),
        (QStringList{QStringLiteral("Clipboard"), QStringLiteral("Fast Paste"), QStringLiteral("Storage")}));

    type(QStringLiteral("zebra"));
    EXPECT_TRUE(view->searchResultsPage()->visibleRows().isEmpty());
    EXPECT_TRUE(view->searchResultsPage()->emptyText()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->sidebar()->visibleTabTitles().isEmpty());
    // With no tab left to choose, the back button still offers a way out.
    EXPECT_TRUE(view->sidebar()->backButton()->isVisibleTo(view.get()));

    // The clear button ends the search.
    QTest::mouseClick(view->sidebar()->searchField()->clearButton(), Qt::LeftButton);
    EXPECT_FALSE(view->isShowingSearchResults());
    EXPECT_EQ(view->sidebar()->visibleTabTitles().size(), 8);
    type(QStringLiteral("   "));
    EXPECT_FALSE(view->isShowingSearchResults());
}

TEST_F(SettingsRevealTest, OpeningAResultScrollsToTheSettingFocusesItAndOutlinesItForOneAndAHalfSeconds) {
    openResult(QStringLiteral("colors"), QStringLiteral("Capture Types"));
    auto *page = qobject_cast<ClipboardSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(view->sidebar()->tabButton(QStringLiteral("Clipboard"))->isSelected());
    // Opening a result ends the search: the field is emptied and gives up the focus, which the
    // revealed widget takes.
    EXPECT_EQ(view->sidebar()->searchField()->text(), QString());
    EXPECT_FALSE(view->sidebar()->searchField()->hasFieldFocus());

    // The section title: a heading that takes the focus only while it is revealed.
    QWidget *heading = page->targets().matching(QStringLiteral("Capture Types")).first().widget;
    // A value above 0 shows that the page really moved, so the heading is not in view merely
    // because it fitted from the start.
    EXPECT_GT(view->shownScrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(inViewport(heading));
    EXPECT_TRUE(heading->hasFocus());
    EXPECT_TRUE(outlines(page, heading));
    EXPECT_EQ(page->revealOverlay()->outlineRects().size(), 1);
    // The overlay lies over the controls, so it has to let clicks through to them.
    EXPECT_TRUE(page->revealOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // After 1499 ms the outline still stands, and 1 ms more completes the 1500 ms at which it
    // goes. Each advance is followed by a turn, so that what has fallen due takes effect before
    // the check.
    fixture.clock.advance(1499ms);
    SettingsFixture::turn();
    EXPECT_TRUE(page->revealOverlay()->isVisible());
    fixture.clock.advance(1ms);
    SettingsFixture::turn();
    EXPECT_FALSE(page->revealOverlay()->isVisible());
    EXPECT_EQ(heading->focusPolicy(), Qt::StrongFocus) << "the request stands until a tab is chosen";

    // This tab is already selected, yet choosing it again withdraws the request, and the heading
    // goes back to refusing the focus.
    QTest::mouseClick(view->sidebar()->tabButton(QStringLiteral("Clipboard")), Qt::LeftButton);
    EXPECT_EQ(heading->focusPolicy(), Qt::NoFocus);
}

TEST_F(SettingsRevealTest, ASecondResultMovesTheOutlineAndChoosingATabWithdrawsIt) {
    openResult(QStringLiteral("maximum"), QStringLiteral("Maximum Results"));
    auto *page = qobject_cast<FastPasteSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(outlines(page, page->maximumResultsStepper()));
    EXPECT_TRUE(page->maximumResultsStepper()->hasFocus());

    // The second result opens 1000 ms into the span of the first. Another 1000 ms later the first
    // span would be over, 2000 against 1500 ms, while the second has used 1000 of its 1500, so a
    // visible outline proves that the span began anew.
    fixture.clock.advance(1000ms);
    openResult(QStringLiteral("single click"), QStringLiteral("Paste on Single Click"));
    QWidget *toggle = page->targets().matching(QStringLiteral("Paste on Single Click")).first().widget;
    EXPECT_TRUE(outlines(page, toggle));
    EXPECT_FALSE(outlines(page, page->maximumResultsStepper()));
    EXPECT_TRUE(toggle->hasFocus());
    fixture.clock.advance(1000ms);
    SettingsFixture::turn();
    EXPECT_TRUE(outlines(page, toggle)) << "a full span for the second result";

    // The second span has 500 ms left here, so the tab click removes the outline and not the
    // clock.
    QTest::mouseClick(view->sidebar()->tabButton(QStringLiteral("Fast Paste")), Qt::LeftButton);
    SettingsFixture::turn();
    EXPECT_FALSE(page->revealOverlay()->isVisible());
}

TEST_F(SettingsRevealTest, APickerTakesTheFocusOncePerRequest) {
    openResult(QStringLiteral("fast paste hud"), QStringLiteral("Fast Paste HUD"));
    auto *page = qobject_cast<ShortcutsSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->quickPastePicker()->hasFocus());
    EXPECT_TRUE(outlines(page, page->quickPastePicker()));

    // The page comes back with the same request standing: outlined again, the focus left alone.
    page->mainWindowPicker()->setFocus();
    // A query puts the results in place of the page, and clearing the text through the controller
    // brings the page back without a result being opened or a tab chosen, so no new request
    // arises.
    type(QStringLiteral("x"));
    view->controller().setSettingsSearchText(QString());
    SettingsFixture::turn();
    EXPECT_TRUE(outlines(page, page->quickPastePicker()));
    EXPECT_FALSE(page->quickPastePicker()->hasFocus());

    // A new request for the same setting takes it again.
    openResult(QStringLiteral("fast paste hud"), QStringLiteral("Fast Paste HUD"));
    EXPECT_TRUE(page->quickPastePicker()->hasFocus());
}

TEST_F(SettingsRevealTest, TheCaptureModeEntryOutlinesTheFirstCardAndTheSyncEntryTheSwitch) {
    openResult(QStringLiteral("capture mode"), QStringLiteral("Capture Mode"));
    auto *clipboard = qobject_cast<ClipboardSettingsPage *>(view->shownPage());
    ASSERT_NE(clipboard, nullptr);
    EXPECT_TRUE(outlines(clipboard, clipboard->saveAutomaticallyCard()));

    openResult(QStringLiteral("cloud"), QStringLiteral("Cloud Sync"));
    SettingsPage *sync = view->shownPage();
    const QList<SettingsSearchTargets::Target> targets =
        sync->targets().matching(QStringLiteral("Cloud Sync"));
    ASSERT_EQ(targets.size(), 1) << "the section title of the same name is no target";
    // inherits compares class names through the meta-object, so the switch is recognised without
    // its header.
    EXPECT_TRUE(targets.first().widget->inherits("SettingsSwitch"));
    EXPECT_TRUE(targets.first().widget->hasFocus());
}

// The control is given as a function because the page to look in is known only once the result has
// been opened.
struct StorageRevealCase {
    QString query;
    QString title;
    // The control the result reveals.
    std::function<QWidget *(StorageSettingsPage *)> target;
};

// Each Storage entry of the search scrolls to its control, outlines it and gives it the keyboard.
TEST_F(SettingsRevealTest, EveryStorageEntryRevealsItsControl) {
    using DataAction = StoragePageModel::DataAction;
    // The title is captured by value, since the returned function outlives this call. value(0)
    // gives a default-built target when nothing matches, where first() needs a list that is not
    // empty.
    const auto heading = [](const QString &title) {
        return [title](StorageSettingsPage *page) -> QWidget * {
            return page->targets().matching(title).value(0).widget;
        };
    };
    const auto button = [](DataAction action) {
        return [action](StorageSettingsPage *page) -> QWidget * { return page->dataButton(action); };
    };
    const QList<StorageRevealCase> cases{
        {"keep duration", "Retention", heading(QStringLiteral("Retention"))},
        {"budget", "Storage Budget",
         [](StorageSettingsPage *page) -> QWidget * { return page->budgetPicker(); }},
        {"disk space", "Usage", heading(QStringLiteral("Usage"))},
        {"export", "Export History", button(DataAction::exportHistory)},
        {"import", "Import History", button(DataAction::importHistory)},
        {"clear history", "Clear History", button(DataAction::clearHistory)},
    };
    // All cases share one window, so each search after the first starts from the Storage page as
    // the previous case left it. A failed ASSERT ends the whole loop, and the trace names the
    // entry it stopped at.
    for (const StorageRevealCase &reveal : cases) {
        SCOPED_TRACE(reveal.title.toStdString());
        openResult(reveal.query, reveal.title);
        auto *page = qobject_cast<StorageSettingsPage *>(view->shownPage());
        ASSERT_NE(page, nullptr);
        QWidget *target = reveal.target(page);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(page->targets().matching(reveal.title).size(), 1);
        // A target carries its title in its object name, such as settings-target-Usage, which ties
        // the control named in the case to the entry of that title.
        EXPECT_EQ(target->objectName(), QStringLiteral("settings-target-") + reveal.title);
        EXPECT_TRUE(inViewport(target));
        EXPECT_TRUE(outlines(page, target));
        EXPECT_TRUE(target->hasFocus());
    }
}

} // namespace
