// What a screen reader or voice control meets on the settings screen, walked through QAccessible on
// the shown pages: each control's name, role, states and value as the page shows them, and each
// control's actions doing what a click does, read back from the settings file.

#include "SettingsFixture.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/ShortcutPresetPicker.h"
#include "settings/StoragePageController.h"
#include "settings/StorageSettingsPage.h"
#include "support/AccessibleTree.h"
#include "support/HistoryFixture.h"
#include "ui/DashboardToolbarButton.h"

#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

class SettingsAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = fixture.makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void open(const QString &tab) {
        view->controller().selectTab(tab);
        SettingsFixture::turn();
    }
    QAccessibleInterface *control(const QString &name, QAccessible::Role role) {
        return AccessibleTree::shown(view.get(), name, role);
    }
    // What the settings file holds for the key, read as another program would read it.
    template <typename T> T stored(const SettingKey<T> &key) {
        EXPECT_TRUE(fixture.defaults.synchronize());
        return UserDefaults(fixture.defaults.filePath()).value(key);
    }

    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
};

struct ExpectedControl {
    QString name;
    QAccessible::Role role;
    std::optional<bool> checked = std::nullopt;
    // The selected state, for one choice of several.
    std::optional<bool> selected = std::nullopt;
    QString value = QString();
};

struct PageCase {
    QString tab;
    QList<ExpectedControl> controls;
};

// Every page, with its settings at their defaults, names its controls by their titles (never by
// the value they show), gives each its role, states and value, and leaves no Tab stop unnamed.
TEST_F(SettingsAccessibilityTest, EveryPageNamesItsControlsWithRolesStatesAndValues) {
    const QAccessible::Role check = QAccessible::CheckBox;
    const QAccessible::Role choice = QAccessible::RadioButton;
    const QAccessible::Role popUp = QAccessible::ComboBox;
    const QAccessible::Role button = QAccessible::Button;
    const QString keptForever = QStringLiteral("Forever");
    const QList<PageCase> pages{
        {"General",
         {{"Auto appearance", choice, true, true},
          {"Light appearance", choice, false, false},
          {"Dark appearance", choice, false, false},
          {"Show Main Window on Launch", check, false}}},
        {"Clipboard",
         {{"Save Automatically", choice, true, true},
          {"Ask Before Saving", choice, false, false},
          {"Avoid Duplicate Items", check, true},
          {"Links", check, true}}},
        {"Fast Paste",
         {{"Center of Screen", choice, true, true},
          {"Mouse Pointer", choice, false, false},
          {"Maximum Results", QAccessible::SpinBox, std::nullopt, std::nullopt, "9"},
          {"Paste on Single Click", check, false}}},
        {"Shortcuts",
         {{"Fast Paste HUD", popUp, std::nullopt, std::nullopt,
           ShortcutPresetPicker::presetTitle(HotkeyPreset::superShiftV)},
          {"Main Window", popUp, std::nullopt, std::nullopt,
           ShortcutPresetPicker::presetTitle(HotkeyPreset::superAltP)},
          {"Restore Default Shortcuts", button}}},
        {"Sync", {{"Cloud Sync", check, false}}},
        {"Storage",
         {{"Text", popUp, std::nullopt, std::nullopt, keptForever},
          {"Links", popUp, std::nullopt, std::nullopt, keptForever},
          {"Code", popUp, std::nullopt, std::nullopt, keptForever},
          {"Images", popUp, std::nullopt, std::nullopt, keptForever},
          {"Files", popUp, std::nullopt, std::nullopt, keptForever},
          {"Colors", popUp, std::nullopt, std::nullopt, keptForever},
          {"Storage Budget", popUp, std::nullopt, std::nullopt, "No Limit"},
          {"Export History", button},
          {"Import History", button},
          {"Clear History", button}}},
        {"Privacy",
         {{"Skip Sensitive Content", check, true},
          {"Notify When Content Is Skipped", check, false},
          {"Add Application", button}}},
        {"About", {{"Check for Updates", button}}},
    };

    for (const PageCase &page : pages) {
        SCOPED_TRACE(page.tab.toStdString());
        open(page.tab);
        for (const ExpectedControl &expected : page.controls) {
            SCOPED_TRACE(expected.name.toStdString());
            QAccessibleInterface *iface = control(expected.name, expected.role);
            if (!iface)
                continue;
            const QAccessible::State state = iface->state();
            if (expected.checked) {
                EXPECT_TRUE(state.checkable);
                EXPECT_EQ(bool(state.checked), *expected.checked);
            }
            if (expected.selected) {
                EXPECT_EQ(bool(state.selected), *expected.selected);
            }
            if (!expected.value.isEmpty()) {
                EXPECT_EQ(iface->text(QAccessible::Value), expected.value);
                // Told as the value only, not as a description besides.
                EXPECT_NE(iface->text(QAccessible::Description), expected.value);
            }
        }

        // Whatever Tab reaches is named.
        for (QWidget *candidate : view->findChildren<QWidget *>()) {
            if (!(candidate->focusPolicy() & Qt::TabFocus) || !candidate->isVisible() ||
                !candidate->isEnabled())
                continue;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(candidate);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << candidate->metaObject()->className();
        }
    }

    // The stepper tells its number and its range.
    open(QStringLiteral("Fast Paste"));
    QAccessibleInterface *stepper = control(QStringLiteral("Maximum Results"), QAccessible::SpinBox);
    ASSERT_NE(stepper, nullptr);
    QAccessibleValueInterface *value = stepper->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 9);
    EXPECT_EQ(value->minimumValue().toInt(), 3);
    EXPECT_EQ(value->maximumValue().toInt(), 9);
}

struct ActionCase {
    QString tab;
    QString name;
    QAccessible::Role role;
    QString action;
    // Checks what the click would have done: the settings file, and what the page shows.
    std::function<void()> check;
};

// Each action of a control does what a click on it does: it writes the setting, which takes
// effect, and the other choice of a pair turns off. A choice never checks itself behind its
// setting's back.
TEST_F(SettingsAccessibilityTest, EveryActionWritesTheSettingAsAClickDoes) {
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const auto checked = [this](const QString &name, QAccessible::Role role) {
        QAccessibleInterface *iface = control(name, role);
        return iface && iface->state().checked;
    };
    const QList<ActionCase> cases{
        {"Privacy", "Notify When Content Is Skipped", QAccessible::CheckBox, toggle,
         [&] {
             EXPECT_TRUE(stored(SettingsKeys::notifyWhenSensitiveContentSkipped));
             EXPECT_TRUE(checked(QStringLiteral("Notify When Content Is Skipped"), QAccessible::CheckBox));
         }},
        {"Clipboard", "Links", QAccessible::CheckBox, press,
         [&] {
             EXPECT_FALSE(stored(SettingsKeys::captureLinkItems));
             EXPECT_FALSE(checked(QStringLiteral("Links"), QAccessible::CheckBox));
         }},
        {"Clipboard", "Ask Before Saving", QAccessible::RadioButton, toggle,
         [&] {
             EXPECT_FALSE(stored(SettingsKeys::autoSaveClipboard));
             EXPECT_TRUE(checked(QStringLiteral("Ask Before Saving"), QAccessible::RadioButton));
             EXPECT_FALSE(checked(QStringLiteral("Save Automatically"), QAccessible::RadioButton));
             // Copies now wait for a question: the notification status shows.
             auto *page = qobject_cast<ClipboardSettingsPage *>(view->shownPage());
             ASSERT_NE(page, nullptr);
             EXPECT_TRUE(page->notificationBlock()->isVisible());
         }},
        {"Clipboard", "Save Automatically", QAccessible::RadioButton, press,
         [&] {
             EXPECT_TRUE(stored(SettingsKeys::autoSaveClipboard));
             EXPECT_FALSE(checked(QStringLiteral("Ask Before Saving"), QAccessible::RadioButton));
         }},
        {"Fast Paste", "Mouse Pointer", QAccessible::RadioButton, press,
         [&] {
             EXPECT_EQ(stored(SettingsKeys::hudPosition), QStringLiteral("Mouse Pointer"));
             EXPECT_FALSE(checked(QStringLiteral("Center of Screen"), QAccessible::RadioButton));
         }},
        {"General", "Dark appearance", QAccessible::RadioButton, toggle,
         [&] {
             EXPECT_EQ(stored(SettingsKeys::appearanceMode), QStringLiteral("dark"));
             EXPECT_FALSE(checked(QStringLiteral("Auto appearance"), QAccessible::RadioButton));
         }},
        {"Fast Paste", "Maximum Results", QAccessible::SpinBox, QAccessibleActionInterface::decreaseAction(),
         [&] {
             EXPECT_EQ(stored(SettingsKeys::quickPasteMaxItems), 8);
             QAccessibleInterface *stepper = control(QStringLiteral("Maximum Results"), QAccessible::SpinBox);
             ASSERT_NE(stepper, nullptr);
             EXPECT_EQ(stepper->text(QAccessible::Value), QStringLiteral("8"));
         }},
    };
    for (const ActionCase &c : cases) {
        SCOPED_TRACE((c.tab + QLatin1Char('/') + c.name + QLatin1Char('/') + c.action).toStdString());
        open(c.tab);
        QAccessibleInterface *iface = control(c.name, c.role);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        ASSERT_TRUE(iface->actionInterface()->actionNames().contains(c.action));
        iface->actionInterface()->doAction(c.action);
        SettingsFixture::turn();
        c.check();
    }

    // Setting the stepper's value asks for it as its steps do.
    QAccessibleInterface *stepper = control(QStringLiteral("Maximum Results"), QAccessible::SpinBox);
    ASSERT_NE(stepper, nullptr);
    stepper->valueInterface()->setCurrentValue(3);
    EXPECT_EQ(stored(SettingsKeys::quickPasteMaxItems), 3);
}

// An action that cannot run is not offered, and asked for anyway it changes nothing: a step past
// the end of the range, a switch on a disabled card.
TEST_F(SettingsAccessibilityTest, AnActionThatCannotRunIsNotOfferedAndChangesNothing) {
    open(QStringLiteral("Fast Paste"));
    QAccessibleInterface *stepper = control(QStringLiteral("Maximum Results"), QAccessible::SpinBox);
    ASSERT_NE(stepper, nullptr);
    const QStringList steps = stepper->actionInterface()->actionNames();
    EXPECT_FALSE(steps.contains(QAccessibleActionInterface::increaseAction())) << "already at 9";
    EXPECT_TRUE(steps.contains(QAccessibleActionInterface::decreaseAction()));
    stepper->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(stored(SettingsKeys::quickPasteMaxItems), 9);

    // Without an update feed the updates card is disabled.
    open(QStringLiteral("General"));
    QAccessibleInterface *updates =
        control(QStringLiteral("Automatically Check for Updates"), QAccessible::CheckBox);
    ASSERT_NE(updates, nullptr);
    EXPECT_TRUE(updates->state().disabled);
    EXPECT_FALSE(
        updates->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    updates->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    SettingsFixture::turn();
    EXPECT_FALSE(updates->state().checked);
}

// A picker's action opens its list, as a click does; the list is the picker's child.
TEST_F(SettingsAccessibilityTest, APickersActionOpensItsList) {
    open(QStringLiteral("Storage"));
    QAccessibleInterface *budget = control(QStringLiteral("Storage Budget"), QAccessible::ComboBox);
    ASSERT_NE(budget, nullptr);
    auto *picker = qobject_cast<QComboBox *>(budget->object());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(budget->childCount(), 1);
    EXPECT_EQ(budget->child(0)->object(), picker->view());
    ASSERT_TRUE(
        budget->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    budget->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->view()->isVisible(); }, 5000));
    EXPECT_TRUE(budget->state().expanded);
    picker->hidePopup();
    // Opening the list chose nothing.
    EXPECT_EQ(stored(SettingsKeys::storageBudgetMB), 0.0);
}

// The focus comes back to the button that opened a file panel once what it started is over:
// the export disables the button while it runs, which hands the focus on to the next control.
TEST(SettingsDataFocusTest, TheFocusComesBackToTheExportButtonOnceTheExportEnds) {
    SettingsFixture fixture(false, TestStore::Kind::File);
    HistoryFixture::fill(fixture.store.context());
    fixture.filePanels.exportPath = fixture.folder.filePath(QStringLiteral("backup.json"));
    const std::unique_ptr<InAppSettingsView> view = fixture.makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->controller().selectTab(QStringLiteral("Storage"));
    SettingsFixture::turn();
    auto *page = qobject_cast<StorageSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    QWidget *exportButton = page->dataButton(StoragePageModel::DataAction::exportHistory);
    view->shownScrollArea()->ensureWidgetVisible(exportButton);
    exportButton->setFocus(Qt::TabFocusReason);

    QTest::keyClick(exportButton, Qt::Key_Space);
    ASSERT_EQ(fixture.filePanels.exportQuestions, 1);
    EXPECT_FALSE(exportButton->hasFocus()) << "disabled while the export runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->storageController()->isOperationRunning(); }, 60000));
    SettingsFixture::turn();
    EXPECT_TRUE(exportButton->hasFocus());
    ASSERT_TRUE(view->storageController()->storageFeedback());
}

} // namespace
