// The settings screen driven as a user drives it: real clicks, keys and wheel notches in a shown
// window, then what the controls paint and what the settings file holds.

#include "SettingsFixture.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsPopUpPicker.h"
#include "settings/SettingsSearchResultRow.h"
#include "settings/SettingsSearchResultsPage.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsSwitch.h"
#include "sidebar/SidebarItemButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <optional>

namespace {

class SettingsInputTest : public ::testing::Test {
protected:
    void SetUp() override { showView(QSize(1280, 800)); }

    void showView(QSize size) {
        view = std::make_unique<InAppSettingsView>(fixture.services(), [this] { ++backs; });
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    SettingsPage *open(const QString &tab) {
        view->controller().selectTab(tab);
        SettingsFixture::turn();
        return view->shownPage();
    }

    template <typename Control> Control *control(const QString &tab, const QString &title) {
        SettingsPage *page = open(tab);
        if (!page)
            return nullptr;
        for (Control *candidate : page->findChildren<Control *>()) {
            if (candidate->accessibleName() == title) {
                view->shownScrollArea()->ensureWidgetVisible(candidate);
                return candidate;
            }
        }
        return nullptr;
    }

    static QWidget *focused() { return QApplication::focusWidget(); }

    // A key as the user presses it: to whatever holds the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *target = focused();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }

    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
    int backs = 0;
};

// Which end of its track a switch paints its knob at, read from its picture: true at the on end,
// false at the off end, nothing while it is on its way.
std::optional<bool> paintedOn(SettingsSwitch *toggle) {
    const QImage image = toggle->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QSizeF track(SettingsSwitch::trackSize);
    const QPointF origin((toggle->width() - track.width()) / 2, (toggle->height() - track.height()) / 2);
    const qreal y = origin.y() + track.height() / 2;
    const auto knobAt = [&](qreal x) {
        const QColor colour = image.pixelColor((QPointF(x, y) * ratio).toPoint());
        return colour.red() > 235 && colour.green() > 235 && colour.blue() > 235;
    };
    const bool atOff = knobAt(origin.x() + track.height() / 2);
    const bool atOn = knobAt(origin.x() + track.width() - track.height() / 2);
    if (atOn != atOff)
        return atOn;
    return std::nullopt;
}

struct InputSwitchCase {
    const char *tab;
    const char *title;
    const SettingKey<bool> *key;
    // The system refuses to turn it on (the login item of a copy not installed); it starts off.
    bool refused = false;
    // Launch at Login shows whether the autostart entry exists, not what its key says, so a
    // change of the key elsewhere does not move it (the truthful-states tests follow the entry).
    bool followsKeyAlone = true;
};

// Whatever moves a setting, its switch shows what the key reads: checked state and knob alike.
TEST_F(SettingsInputTest, ASwitchShowsWhatItsKeyReadsAfterAClickAKeyAChangeElsewhereAndARefusal) {
    const QList<InputSwitchCase> cases{
        {"Clipboard", "Links", &SettingsKeys::captureLinkItems},
        {"Privacy", "Skip Sensitive Content", &SettingsKeys::skipSensitiveContent},
        {"Sync", "Cloud Sync", &SettingsKeys::syncEnabled},
        {"General", "Launch at Login", &SettingsKeys::launchAtLogin, false, false},
        {"General", "Show Main Window on Launch", &SettingsKeys::showMainWindowOnLaunch},
        {"Clipboard", "Avoid Duplicate Items", &SettingsKeys::avoidDuplicateItems},
        {"General", "Launch at Login", &SettingsKeys::launchAtLogin, true, false},
    };
    for (const InputSwitchCase &c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.refused ? " (refused)" : ""));
        fixture.installed = !c.refused;
        if (!c.followsKeyAlone) // no entry yet: off, whatever the key's default says
            fixture.defaults.set(*c.key, false);
        auto *toggle = control<SettingsSwitch>(c.tab, c.title);
        ASSERT_NE(toggle, nullptr);
        const bool before = fixture.defaults.value(*c.key);
        const auto shows = [&](bool on) {
            EXPECT_EQ(fixture.defaults.value(*c.key), on);
            EXPECT_EQ(toggle->isOn(), on);
            // The knob may still be on its way there.
            EXPECT_TRUE(QTest::qWaitFor([&] { return paintedOn(toggle) == std::optional<bool>(on); }))
                << "the knob is not painted " << (on ? "on" : "off");
        };
        shows(before);

        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        const bool afterClick = c.refused ? before : !before;
        shows(afterClick);

        toggle->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        const bool afterKey = c.refused ? afterClick : !afterClick;
        shows(afterKey);

        if (!c.followsKeyAlone) {
            fixture.defaults.set(*c.key, c.key->fallback());
            continue;
        }
        // Elsewhere: the tray, another program writing the file.
        fixture.defaults.set(*c.key, !afterKey);
        shows(!afterKey);

        // Another page and back: still the key's value.
        open(QStringLiteral("About"));
        ASSERT_EQ(control<SettingsSwitch>(c.tab, c.title), toggle);
        shows(!afterKey);
        fixture.defaults.set(*c.key, c.key->fallback());
    }
}

// A widget style that lets (or does not let) the wheel step a pop-up list, as desktop styles do.
class WheelStyle : public QProxyStyle {
public:
    explicit WheelStyle(bool allowsWheel)
        : QProxyStyle(QStringLiteral("Fusion"))
        , m_allowsWheel(allowsWheel) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_ComboBox_AllowWheelScrolling)
            return m_allowsWheel ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    bool m_allowsWheel;
};

struct WheelCase {
    const char *tab;
    const char *picker;
    bool styleAllowsWheel;
};

// A wheel notch over a closed picker never chooses an entry; it scrolls the page under it.
TEST_F(SettingsInputTest, TheWheelOverAPickerScrollsThePageAndChangesNothing) {
    // Short enough that every page scrolls.
    view->resize(1000, 420);
    const QList<WheelCase> cases{
        {"Storage", "Storage Budget", true},   {"Storage", "Text", true},
        {"Shortcuts", "Fast Paste HUD", true}, {"Storage", "Storage Budget", false},
        {"Shortcuts", "Main Window", false},
    };
    for (const WheelCase &c : cases) {
        SCOPED_TRACE(std::string(c.picker) +
                     (c.styleAllowsWheel ? ", wheel allowed" : ", wheel not allowed"));
        auto *picker = control<SettingsPopUpPicker>(c.tab, c.picker);
        ASSERT_NE(picker, nullptr);
        WheelStyle style(c.styleAllowsWheel);
        picker->setStyle(&style);
        QScrollBar *bar = view->shownScrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
        // Room to scroll in the direction of the notch; the picker stays under the pointer.
        const bool down = bar->value() < bar->maximum();
        const int index = picker->currentIndex();
        const int position = bar->value();
        ASSERT_TRUE(fixture.defaults.synchronize());
        QSignalSpy changes(&fixture.defaults, &UserDefaults::changed);

        for (int notch = 0; notch < 3; ++notch) {
            const QPointF at = QRectF(picker->rect()).center();
            QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // As from the window system: what the picker leaves goes on to the widgets under it.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            qApp->notify(picker, &wheel);
        }
        EXPECT_EQ(picker->currentIndex(), index);
        EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(fixture.budgetCleanups, 0);
        if (down)
            EXPECT_GT(bar->value(), position);
        else
            EXPECT_LT(bar->value(), position);
        picker->setStyle(nullptr);
    }
}

// On a closed picker the keys that would step its entry open the menu or go on to the page; an
// entry is chosen only in the open menu.
TEST_F(SettingsInputTest, APickersKeysOpenItsMenuAndOnlyTheMenuChooses) {
    auto *picker = control<SettingsPopUpPicker>(QStringLiteral("Storage"), QStringLiteral("Storage Budget"));
    ASSERT_NE(picker, nullptr);
    const int index = picker->currentIndex();
    QSignalSpy changes(&fixture.defaults, &UserDefaults::changed);
    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_U}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, key);
        EXPECT_EQ(picker->currentIndex(), index);
        EXPECT_EQ(picker->view()->isVisible(), key == Qt::Key_Down || key == Qt::Key_Up);
        picker->hidePopup();
    }
    EXPECT_TRUE(changes.isEmpty());

    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Down);
    ASSERT_TRUE(picker->view()->isVisible());
    const int step = index > 0 ? -1 : 1;
    QTest::keyClick(picker->view(), step < 0 ? Qt::Key_Up : Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Return);
    EXPECT_FALSE(picker->view()->isVisible());
    EXPECT_EQ(picker->currentIndex(), index + step);
    EXPECT_EQ(changes.size(), 1);
}

// From the view taking the focus, Tab reaches "Back to App", the search field and the eight tabs
// in order, and Shift+Tab walks back; arrows move between tabs, Space or Enter chooses.
TEST_F(SettingsInputTest, TheSidebarIsWalkedChosenAndLeftFromTheKeyboard) {
    SettingsSidebar *sidebar = view->sidebar();
    QList<QWidget *> expected{sidebar->backButton(), sidebar->searchField()->lineEdit()};
    const QStringList tabs{"General", "Clipboard", "Fast Paste", "Shortcuts",
                           "Sync",    "Storage",   "Privacy",    "About"};
    for (const QString &tab : tabs)
        expected.append(sidebar->tabButton(tab));
    view->setFocus();
    for (QWidget *next : expected) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focused(), next) << next->accessibleName().toStdString();
    }
    press(Qt::Key_Tab);
    EXPECT_FALSE(sidebar->isAncestorOf(focused())) << "Tab goes on into the page";
    for (qsizetype i = expected.size() - 1; i >= 0; --i) {
        press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(focused(), expected[i]) << expected[i]->accessibleName().toStdString();
    }

    sidebar->tabButton(QStringLiteral("General"))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), sidebar->tabButton(QStringLiteral("General"))) << "the first tab stays";
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), sidebar->tabButton(QStringLiteral("Fast Paste")));
    EXPECT_EQ(view->controller().selectedTab(), QStringLiteral("General")) << "moving chooses nothing";
    press(Qt::Key_Up);
    press(Qt::Key_Space);
    EXPECT_EQ(view->controller().selectedTab(), QStringLiteral("Clipboard"));
    EXPECT_EQ(view->shownPage()->title(), QStringLiteral("Clipboard"));
    for (int step = 0; step < 4; ++step)
        press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(view->controller().selectedTab(), QStringLiteral("Storage"));
    for (int step = 0; step < 3; ++step)
        press(Qt::Key_Down);
    EXPECT_EQ(focused(), sidebar->tabButton(QStringLiteral("About"))) << "the last tab stays";

    sidebar->backButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(backs, 1);
}

// Escape empties the search field and shows the page again; on an empty field it does nothing.
TEST_F(SettingsInputTest, EscapeInTheSearchFieldEmptiesItOnce) {
    open(QStringLiteral("Privacy"));
    QLineEdit *field = view->sidebar()->searchField()->lineEdit();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, QStringLiteral("json"));
    ASSERT_TRUE(view->isShowingSearchResults());

    press(Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(view->controller().settingsSearchText().isEmpty());
    ASSERT_FALSE(view->isShowingSearchResults());
    EXPECT_EQ(view->shownPage()->title(), QStringLiteral("Privacy"));
    EXPECT_EQ(view->sidebar()->visibleTabTitles().size(), 8);

    for (int again = 0; again < 2; ++again) {
        press(Qt::Key_Escape);
        EXPECT_EQ(focused(), field);
        EXPECT_TRUE(view->controller().settingsSearchText().isEmpty());
        EXPECT_EQ(view->controller().selectedTab(), QStringLiteral("Privacy"));
        EXPECT_EQ(backs, 0);
    }
}

// A result reached with Tab opens on Enter as on Space.
TEST_F(SettingsInputTest, AFocusedSearchResultOpensOnEnterOrSpace) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        open(QStringLiteral("General"));
        QLineEdit *field = view->sidebar()->searchField()->lineEdit();
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, QStringLiteral("clear history"));
        SettingsFixture::turn();
        for (int step = 0; step < 10 && !qobject_cast<SettingsSearchResultRow *>(focused()); ++step)
            press(Qt::Key_Tab);
        auto *row = qobject_cast<SettingsSearchResultRow *>(focused());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->entry().title, QStringLiteral("Clear History"));
        press(key);
        EXPECT_EQ(view->controller().selectedTab(), QStringLiteral("Storage"));
        EXPECT_TRUE(view->controller().settingsSearchText().isEmpty());
        EXPECT_FALSE(view->isShowingSearchResults());
    }
}

// The widget whose picture shows a control's focus ring, and the part of it to compare: a text
// field's ring is its search field's, around the text (whose caret blinks).
struct RingView {
    QWidget *owner;
    QRect ignored;
};

RingView ringView(QWidget *control) {
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        if (auto *field = qobject_cast<SidebarSearchField *>(edit->parentWidget()))
            return {field, edit->geometry()};
    }
    return {control, QRect()};
}

QImage pictureOf(const RingView &ring) {
    QImage image = ring.owner->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!ring.ignored.isEmpty()) {
        const qreal ratio = image.devicePixelRatio();
        const QRect scaled(ring.ignored.topLeft() * ratio, ring.ignored.size() * ratio);
        for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
            for (int x = scaled.left(); x <= scaled.right(); ++x)
                image.setPixel(x, y, 0);
        }
    }
    return image;
}

// Every control Tab reaches on every page, in either scheme, looks different while it holds the
// keyboard focus.
TEST_F(SettingsInputTest, EveryControlTabReachesShowsAFocusRingInBothSchemes) {
    const QStringList tabs{"General", "Clipboard", "Fast Paste", "Shortcuts",
                           "Sync",    "Storage",   "Privacy",    "About"};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ThemeEnvironment::setForcedColorScheme(view.get(), scheme);
        for (const QString &tab : tabs) {
            SCOPED_TRACE((tab + QLatin1Char('/') + colorSchemeName(scheme)).toStdString());
            // Ask Before Saving shows the notification block and its button.
            fixture.defaults.set(SettingsKeys::autoSaveClipboard, tab != QLatin1String("Clipboard"));
            open(tab);
            view->setFocus();
            SettingsFixture::turn();
            QHash<QWidget *, QImage> unfocused;
            for (QWidget *candidate : view->findChildren<QWidget *>()) {
                if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisible() &&
                    candidate->isEnabled())
                    unfocused.insert(candidate, pictureOf(ringView(candidate)));
            }
            QList<QWidget *> walked;
            press(Qt::Key_Tab);
            while (focused() && view->isAncestorOf(focused()) && !walked.contains(focused()) &&
                   walked.size() < 100) {
                QWidget *control = focused();
                walked.append(control);
                SettingsFixture::turn();
                ASSERT_TRUE(unfocused.contains(control)) << control->metaObject()->className();
                EXPECT_TRUE(pictureOf(ringView(control)) != unfocused.value(control))
                    << control->metaObject()->className() << " " << control->accessibleName().toStdString();
                press(Qt::Key_Tab);
            }
            EXPECT_GE(walked.size(), 10);
        }
    }
}

} // namespace

namespace {

// Tab brings the control it reaches into view: from the sidebar into a page scrolled anywhere, and
// on from control to control.
TEST_F(SettingsInputTest, AControlReachedByTabIsScrolledIntoView) {
    showView(QSize(1000, 420));
    open(QStringLiteral("Storage"));
    QScrollArea *scroll = view->shownScrollArea();
    QScrollBar *bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    view->sidebar()->tabButton(QStringLiteral("About"))->setFocus(Qt::TabFocusReason);
    int reached = 0;
    for (int i = 0; i < 40 && reached < 12; ++i) {
        press(Qt::Key_Tab);
        QWidget *control = focused();
        ASSERT_NE(control, nullptr);
        if (!scroll->widget()->isAncestorOf(control))
            continue;
        ++reached;
        const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << control->accessibleName().toStdString() << " at " << shown.y() << " of "
            << scroll->viewport()->height();
    }
    EXPECT_GE(reached, 8);
}

// A focused choice must not pass for the chosen one: the chosen card is outlined in the accent
// colour, so the ring of the other, focused card keeps clear of its outline.
TEST_F(SettingsInputTest, AFocusedTwoWayChoiceDoesNotLookChosen) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(colorSchemeName(scheme).toStdString());
        ThemeEnvironment::setForcedColorScheme(view.get(), scheme);
        auto *page = qobject_cast<ClipboardSettingsPage *>(open(QStringLiteral("Clipboard")));
        ASSERT_NE(page, nullptr);
        SettingsOptionCard *card = page->askBeforeSavingCard();
        ASSERT_FALSE(card->isSelected());
        card->setFocus(Qt::TabFocusReason);
        SettingsFixture::turn();
        const QImage image = card->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QColor accent = ThemePalette::accent().resolved(scheme);
        const auto accentAt = [&](qreal x) {
            const QColor c =
                image.pixelColor((QPointF(x, card->surfaceRect().center().y()) * ratio).toPoint());
            return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                       std::abs(c.blue() - accent.blue()) <
                   90;
        };
        const qreal edge = card->surfaceRect().left();
        // Nothing in the accent colour on or against the outline...
        for (qreal x = std::max(0.0, edge - 2.5); x <= edge + 1; x += 0.5)
            EXPECT_FALSE(accentAt(x)) << "at " << x - edge << " from the edge";
        // ...while the ring shows a gap further in.
        bool ring = false;
        for (qreal x = edge + 2; x <= edge + 6; x += 0.5)
            ring = ring || accentAt(x);
        EXPECT_TRUE(ring);
        card->clearFocus();
    }
}

} // namespace
