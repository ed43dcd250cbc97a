// The settings screen as a screen reader meets it on the desktop: through the accessibility bus
// and its registry, from another process, as Orca asks. What it reads of a closed picker and of a
// picker whose shortcut another application holds, what an entry's action in an open list does,
// and where the page stands when it moves the focus.

#include "AccessibilityBus.h"
#include "SettingsFixture.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/ShortcutPresetPicker.h"
#include "settings/ShortcutsSettingsPage.h"
#include "settings/StorageSettingsPage.h"
#include "settings/StorageValuePicker.h"
#include "shell/HotkeyPreset.h"
#include "ui/DashboardToolbarButton.h"

#include <QAbstractItemView>
#include <QHash>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int patience = 60000;

class SettingsScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = fixture.makeView(viewSize);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), patience));
        ASSERT_TRUE(bus.waitUntilRegistered()) << qPrintable(bus.launcherOutput());
    }
    void open(const QString &tab) {
        view->controller().selectTab(tab);
        SettingsFixture::turn();
    }
    // Each combo box on screen, by name, with the value the screen reader reads for it.
    QHash<QString, QString> readPickers() {
        const AccessibilityBus::Answer answer = AccessibilityBus::ask({QStringLiteral("values")});
        EXPECT_EQ(answer.exitCode, 0) << qPrintable(answer.errors);
        QHash<QString, QString> values;
        for (const QString &line : answer.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            values.insert(fields.value(0), fields.value(1));
        }
        return values;
    }
    void act(const QString &path, const QString &action = QString()) {
        QStringList arguments{QStringLiteral("act"), path};
        if (!action.isEmpty())
            arguments.append(action);
        const AccessibilityBus::Answer answer = AccessibilityBus::ask(arguments);
        EXPECT_EQ(answer.exitCode, 0) << qPrintable(answer.errors);
    }
    StorageSettingsPage *storagePage() const {
        return qobject_cast<StorageSettingsPage *>(view->shownPage());
    }
    // What the settings file holds for the key, read as another program would read it.
    template <typename T> T stored(const SettingKey<T> &key) {
        EXPECT_TRUE(fixture.defaults.synchronize());
        return UserDefaults(fixture.defaults.filePath()).value(key);
    }

    QSize viewSize{1280, 800};
    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
    AccessibilityBus bus;
};

// A closed picker tells the entry it shows as its value, beside its title as its name: on every
// page that has pickers, whatever the setting holds.
TEST_F(SettingsScreenReaderTest, AClosedPickerIsReadWithTheEntryItShows) {
    fixture.defaults.setValue(SettingsKeys::textRetentionValue, 1.0);
    fixture.defaults.setValue(SettingsKeys::storageBudgetMB, SettingsKeys::storageBudgetChoices.at(1));
    open(QStringLiteral("Storage"));
    StorageSettingsPage *storage = storagePage();
    ASSERT_NE(storage, nullptr);
    QList<SettingsPopUpPicker *> pickers;
    for (StorageValuePicker *picker : storage->retentionPickers())
        pickers.append(picker);
    pickers.append(storage->budgetPicker());
    ASSERT_EQ(pickers.first()->title(), QStringLiteral("Text"));
    ASSERT_EQ(pickers.first()->currentText(), QStringLiteral("1 Week"));

    QHash<QString, QString> values = readPickers();
    for (SettingsPopUpPicker *picker : std::as_const(pickers)) {
        SCOPED_TRACE(picker->title().toStdString());
        ASSERT_TRUE(values.contains(picker->title()));
        EXPECT_EQ(values.value(picker->title()).toStdString(), picker->currentText().toStdString());
    }
    EXPECT_EQ(values.value(StoragePageModel::storageBudgetTitle()).toStdString(),
              storage->budgetPicker()->options().at(1).title.toStdString());

    open(QStringLiteral("Shortcuts"));
    auto *shortcuts = qobject_cast<ShortcutsSettingsPage *>(view->shownPage());
    ASSERT_NE(shortcuts, nullptr);
    values = readPickers();
    for (SettingsPopUpPicker *picker : {static_cast<SettingsPopUpPicker *>(shortcuts->quickPastePicker()),
                                        static_cast<SettingsPopUpPicker *>(shortcuts->mainWindowPicker())}) {
        SCOPED_TRACE(picker->title().toStdString());
        ASSERT_FALSE(picker->currentText().isEmpty());
        EXPECT_EQ(values.value(picker->title()).toStdString(), picker->currentText().toStdString());
    }
}

// A shortcut that another application holds: the warning under its picker is read with that
// picker, and with no other, for as long as it shows.
TEST_F(SettingsScreenReaderTest, AShortcutHeldElsewhereIsReadWithItsPicker) {
    fixture.grabber.heldElsewhere = {{HotkeyPresets::keysym(HotkeyPreset::superShiftV),
                                      HotkeyPresets::modifiers(HotkeyPreset::superShiftV)}};
    fixture.hotkeys->start();
    open(QStringLiteral("Shortcuts"));
    auto *page = qobject_cast<ShortcutsSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->quickPasteTakenLine()->isVisible());
    const QString warning =
        QStringLiteral("Super+Shift+V is used by another application. Choose another shortcut.");
    const auto describe = [](const QString &picker) {
        const AccessibilityBus::Answer answer =
            AccessibilityBus::ask({QStringLiteral("describe"), QStringLiteral("combo box:") + picker});
        EXPECT_EQ(answer.exitCode, 0) << qPrintable(answer.errors);
        // The client's line: role, name, position, description, states.
        const QStringList fields = answer.output.trimmed().split(QLatin1Char('\t'));
        const QString name = fields.value(1);
        const QString description = fields.value(3);
        return (description.isEmpty() ? name : name + QLatin1Char('\t') + description).toStdString();
    };
    const QString quickPaste = page->quickPastePicker()->title();
    const QString mainWindow = page->mainWindowPicker()->title();
    EXPECT_EQ(describe(quickPaste), (quickPaste + QLatin1Char('\t') + warning).toStdString());
    EXPECT_EQ(describe(mainWindow), mainWindow.toStdString());

    // Another shortcut, which nobody holds: the warning goes, from the screen and from the picker.
    page->quickPastePicker()->choose(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->quickPasteTakenLine()->isVisible(); }, patience));
    EXPECT_EQ(describe(quickPaste), quickPaste.toStdString());
}

// An entry's own action in the open list chooses it as a click does: the list closes, the
// picker shows the entry and the setting holds its value.
TEST_F(SettingsScreenReaderTest, AnEntrysActionInTheOpenListChoosesIt) {
    open(QStringLiteral("Storage"));
    StorageSettingsPage *storage = storagePage();
    ASSERT_NE(storage, nullptr);
    StorageValuePicker *budget = storage->budgetPicker();
    const StorageValueOption option = budget->options().at(1);
    ASSERT_NE(stored(SettingsKeys::storageBudgetMB), option.value);

    const QString box = QStringLiteral("combo box:") + budget->title();
    act(box, QStringLiteral("ShowMenu"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return budget->view()->isVisible(); }, patience));

    // The entry's first action: the one a client runs to activate it.
    act(box + QStringLiteral("/list item:") + option.title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !budget->view()->isVisible(); }, patience));
    EXPECT_EQ(budget->currentText().toStdString(), option.title.toStdString());
    EXPECT_EQ(stored(SettingsKeys::storageBudgetMB), option.value);
}

class SettingsScreenReaderFocusTest : public SettingsScreenReaderTest {
protected:
    // Short enough that the Data section starts below the visible part of the Storage page.
    SettingsScreenReaderFocusTest() { viewSize = QSize(1000, 420); }
};

// The focus a screen reader moves brings the control into view, as Tab does.
TEST_F(SettingsScreenReaderFocusTest, FocusMovedByAScreenReaderBringsTheControlIntoView) {
    open(QStringLiteral("Storage"));
    StorageSettingsPage *storage = storagePage();
    ASSERT_NE(storage, nullptr);
    DashboardToolbarButton *exportButton = storage->dataButton(StoragePageModel::DataAction::exportHistory);
    ASSERT_NE(exportButton, nullptr);
    QScrollArea *scroll = view->shownScrollArea();
    const auto inView = [&] {
        const QRect shown(exportButton->mapTo(scroll->viewport(), QPoint(0, 0)), exportButton->size());
        return scroll->viewport()->rect().contains(shown);
    };
    ASSERT_FALSE(inView()) << "the button starts out of view";

    const AccessibilityBus::Answer answer =
        AccessibilityBus::ask({QStringLiteral("focus"), QStringLiteral("push button:Export History")});
    ASSERT_EQ(answer.exitCode, 0) << qPrintable(answer.errors);
    EXPECT_TRUE(QTest::qWaitFor([&] { return exportButton->hasFocus(); }, patience));
    EXPECT_TRUE(QTest::qWaitFor(inView, patience));
}

} // namespace
