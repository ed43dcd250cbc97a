// Ctrl+C over a card: the target the cards write, and the key handler's decisions on real key
// events of an active window with its own Ctrl+C action.

#include "dashboard/HoveredCardCopyHandler.h"
#include "dashboard/HoveredCardCopyTarget.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The target holds one card id with its action. An update with an action takes over from whichever
// card was there, while an empty action clears the target only if its id is the one held. So when
// the pointer crosses from one card to the next, the reports of entry and exit may come in either
// order.
TEST(HoveredCardCopyTargetTest, AnActionReplacesAndAWithdrawalClearsOnlyItsOwnCard) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QStringList ran;
    // The name is captured by value because the returned closure outlives the call, and ran by
    // reference so that each run leaves its name in order.
    const auto action = [&](const QString &name) { return [&ran, name] { ran << name; }; };

    HoveredCardCopyTarget target;
    EXPECT_FALSE(target.id());
    target.update(a, {}); // nothing held: nothing changes
    EXPECT_FALSE(target.id());

    target.update(a, action("A"));
    EXPECT_EQ(target.id(), a);
    // B reports its entry before A reports its exit: B stays.
    target.update(b, action("B"));
    target.update(a, {});
    EXPECT_EQ(target.id(), b);
    target.action()();
    EXPECT_EQ(ran, QStringList{"B"});

    // B leaves: cleared.
    target.update(b, {});
    EXPECT_FALSE(target.id());
    EXPECT_FALSE(target.action());

    // The same card reporting again replaces its own action.
    target.update(a, action("A1"));
    target.update(a, action("A2"));
    target.action()();
    EXPECT_EQ(ran.last(), "A2");
}

// Sends a key press as the platform does: the shortcut check first, then, unless a shortcut
// took the key, the press itself to the focused widget.
void press(QWidget *focus, int key, Qt::KeyboardModifiers modifiers, const QString &text, bool autoRepeat) {
    // True means the shortcut map took the key, so neither press nor release may follow. A widget
    // that accepts the override event keeps the key from the shortcuts; the call then returns
    // false and the widget gets the ordinary press.
    if (qt_sendShortcutOverrideEvent(focus, 0, key, modifiers, text, autoRepeat))
        return;
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(focus, &event);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(focus, &release);
}

// Puts four kinds of focus widget into one window with a competing Copy action. The counters tell
// who took a key: cardCopies the handler's action, menuCopies the window's. Both at zero means
// that neither ran.
class HoveredCardCopyHandlerTest : public ::testing::Test {
protected:
    HoveredCardCopyHandlerTest() {
        auto *layout = new QVBoxLayout(&window);
        line = new QLineEdit(QStringLiteral("search words"));
        plain = new QPlainTextEdit(QStringLiteral("a note"));
        rich = new QTextEdit(QStringLiteral("rich text"));
        button = new QPushButton(QStringLiteral("Button"));
        button->setFocusPolicy(Qt::StrongFocus);
        for (QWidget *widget : {static_cast<QWidget *>(line), static_cast<QWidget *>(plain),
                                static_cast<QWidget *>(rich), static_cast<QWidget *>(button)})
            layout->addWidget(widget);
        // The window's own Copy command, as a menu would hold it.
        auto *copy = new QAction(QStringLiteral("Copy"), &window);
        copy->setShortcut(QKeySequence::Copy);
        // A window shortcut matches with the focus anywhere in the active window, so it competes
        // with the handler whichever of the widgets has the focus.
        copy->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(copy, &QAction::triggered, [this] { ++menuCopies; });
        window.addAction(copy);
        window.show();
        window.activateWindow();
    }

    QWidget window;
    // Created without a parent; adding them to the layout makes them children of the window, which
    // deletes them.
    QLineEdit *line;
    QPlainTextEdit *plain;
    QTextEdit *rich;
    QPushButton *button;
    int menuCopies = 0;
    int cardCopies = 0;
    bool hasAction = true;
    // Declared last and so destroyed first, while the window it was given still exists. The
    // provider reads hasAction when it is called, so a row can take the card away without a new
    // handler.
    HoveredCardCopyHandler handler{&window, [this]() -> HoveredCardCopyHandler::Action {
                                       if (!hasAction)
                                           return {};
                                       return [this] { ++cardCopies; };
                                   }};
};

// Each row clears selections and counters, moves the focus, sends one key press and compares both
// counters with the expected ones.
TEST_F(HoveredCardCopyHandlerTest, DecisionTable) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    enum class Focus { button, lineSelected, lineUnselected, plainSelected, plainUnselected, richSelected };
    struct Case {
        const char *what;
        Focus focus;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        bool hasAction;
        int cardCopies;
        int menuCopies;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {"Ctrl+C over a card", Focus::button, ctrl, "c", false, true, 1, 0},
        {"Ctrl+C with Caps Lock on", Focus::button, ctrl, "C", false, true, 1, 0},
        {"Ctrl+C from the keypad flag", Focus::button, ctrl | Qt::KeypadModifier, "c", false, true, 1, 0},
        {"automatic repeat: swallowed, not run", Focus::button, ctrl, "c", true, true, 0, 0},
        {"Ctrl+Shift+C", Focus::button, ctrl | Qt::ShiftModifier, "C", false, true, 0, 0},
        {"Ctrl+Alt+C", Focus::button, ctrl | Qt::AltModifier, "c", false, true, 0, 0},
        {"Ctrl+Meta+C", Focus::button, ctrl | Qt::MetaModifier, "c", false, true, 0, 0},
        {"C alone", Focus::button, Qt::NoModifier, "c", false, true, 0, 0},
        {"no card under the pointer", Focus::button, ctrl, "c", false, false, 0, 1},
        {"selected text in the focused field", Focus::lineSelected, ctrl, "c", false, true, 0, 0},
        {"focused field without a selection", Focus::lineUnselected, ctrl, "c", false, true, 1, 0},
        {"selected text in the focused text view", Focus::plainSelected, ctrl, "c", false, true, 0, 0},
        {"focused text view without a selection", Focus::plainUnselected, ctrl, "c", false, true, 1, 0},
        {"selected text in a focused rich text view", Focus::richSelected, ctrl, "c", false, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops selections left by earlier rows. moveCursor without KeepAnchor takes the anchor
        // along, so the text views end with nothing selected, which the rows without a selection
        // rely on.
        line->deselect();
        plain->moveCursor(QTextCursor::End);
        rich->moveCursor(QTextCursor::End);
        QWidget *focus = button;
        switch (c.focus) {
        case Focus::button:
            break;
        case Focus::lineSelected:
            line->selectAll();
            focus = line;
            break;
        case Focus::lineUnselected:
            focus = line;
            break;
        case Focus::plainSelected:
            plain->selectAll();
            focus = plain;
            break;
        case Focus::plainUnselected:
            focus = plain;
            break;
        case Focus::richSelected:
            rich->selectAll();
            focus = rich;
            break;
        }
        focus->setFocus();
        // A press sent to a widget that never got the focus could pass a zero row for the wrong
        // reason, so the table stops here.
        ASSERT_EQ(window.focusWidget(), focus);
        hasAction = c.hasAction;
        cardCopies = 0;
        menuCopies = 0;
        press(focus, Qt::Key_C, c.modifiers, c.text, c.autoRepeat);
        EXPECT_EQ(cardCopies, c.cardCopies);
        // Our own Copy action runs only when no one else takes the key; the text widgets copy
        // their selection themselves (they claim the shortcut).
        EXPECT_EQ(menuCopies, c.menuCopies);
    }
    // A selection in a text view without focus does not count.
    plain->selectAll();
    // Moving the focus leaves the selection in the text view, so only the missing focus separates
    // this press from the row with selected text.
    button->setFocus();
    cardCopies = 0;
    hasAction = true;
    press(button, Qt::Key_C, ctrl, "c", false);
    EXPECT_EQ(cardCopies, 1);
}

TEST_F(HoveredCardCopyHandlerTest, KeysOfAnotherWindowOrAnInactiveWindowPass) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    press(&other, Qt::Key_C, Qt::ControlModifier, "c", false);
    EXPECT_EQ(cardCopies, 0);
    // The dashboard window, not active.
    ASSERT_FALSE(window.isActiveWindow());
    // Sent straight to the button, which belongs to the handler's window, so only the window's
    // inactive state can keep the card action from running.
    press(button, Qt::Key_C, Qt::ControlModifier, "c", false);
    EXPECT_EQ(cardCopies, 0);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    // The same press works once the window is active again, so the zeros above come from the
    // window state and not from a broken set-up.
    press(button, Qt::Key_C, Qt::ControlModifier, "c", false);
    EXPECT_EQ(cardCopies, 1);
}

// A provider that returns an empty action does not end the matter: the handler then runs the one
// given to setAction. The window has no children, so the key goes to the window itself.
TEST(HoveredCardCopyHandlerRules, TheFixedActionServesWhenTheProviderHasNone) {
    QWidget window;
    int fixed = 0;
    HoveredCardCopyHandler handler(&window, [] { return HoveredCardCopyHandler::Action(); });
    handler.setAction([&] { ++fixed; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    press(&window, Qt::Key_C, Qt::ControlModifier, "c", false);
    EXPECT_EQ(fixed, 1);
}

} // namespace
