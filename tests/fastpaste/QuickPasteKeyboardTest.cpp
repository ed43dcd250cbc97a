/*
 * Tests how key presses in the quick paste panel are turned into actions, at three levels. The
 * table test calls the static decide with a described situation and compares the returned
 * Decision, which touches no state. The fixture tests call handleKeyPress and the window
 * callbacks, and check what reached QuickPasteHUDState and the collaborator functions. The last
 * tests install the keyboard as an event filter and send Qt events to real widgets, to see which
 * keys still arrive there. A key can be consumed, passed on while ending the hover feedback, or
 * left entirely alone.
 */
#include "fastpaste/QuickPasteKeyboard.h"
#include "fastpaste/QuickPasteHUDState.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Situation = QuickPasteKeyboard::Situation;
using Decision = QuickPasteKeyboard::Decision;
using Action = Decision::Action;

// An active panel with five rows and no selection unless told otherwise; -1 stands for no
// selection. The selection may lie beyond the count, as in panel(7, 3), which describes a list
// that shrank after the row was selected.
Situation panel(int selected = -1, int count = 5) {
    Situation s;
    s.panelIsActive = true;
    s.selectedIndex = selected;
    s.displayedCount = count;
    return s;
}

// Takes and returns the situation by value, so it can be wrapped around panel() within a table
// row, and so can searchFocused below.
Situation withMessage(Situation s) {
    s.hasMessage = true;
    return s;
}

Situation searchFocused(Situation s) {
    s.searchFocused = true;
    return s;
}

// The key goes on to its control, yet the hover feedback ends. A default Decision{} differs in
// just that flag and is what an inactive panel expects.
Decision passed() {
    Decision d;
    d.endsHoverFeedback = true;
    return d;
}

// The defaults fit actions that need neither a row nor a text. Action::none is valid here too: the
// key is swallowed although nothing happens, as with Return on an empty list.
Decision consumed(Action action, int index = -1, const QString &text = QString()) {
    Decision d;
    d.consumed = true;
    d.endsHoverFeedback = true;
    d.action = action;
    d.index = index;
    d.text = text;
    return d;
}

// The groups of rows show which rule wins when several apply. An inactive panel comes before
// everything, then Escape, which closes even with Ctrl held or during a composition. Chords and
// compositions pass the key on before Return, arrows and typing are considered, so Return while
// composing leaves a banner in place.
TEST(QuickPasteKeyboardTest, DecisionTable) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Qt sets this modifier for keys on the keypad. It must not count as a chord, or Enter and the
    // digits there would be passed on instead of pasting and typing.
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const QString noText;
    // Rows are zero-based. Return without a selection pastes row 0, but a selection past the end
    // pastes nothing. Arrows clamp instead: Down from 7 in a list of 3 selects 2, Down on the last
    // row stays there, and an empty list gives -1. Without a selection, Down starts at the first
    // row and Up at the last.
    const struct {
        const char *name;
        Situation situation;
        int key;
        Qt::KeyboardModifiers modifiers;
        // What the key would type, as QKeyEvent reports it. Backspace, Tab and Delete carry a
        // control character here and must still not be taken for typing.
        QString text;
        // True while an input method has unfinished text, when Return and the arrows belong to its
        // candidate list.
        bool composing;
        Decision expected;
    } cases[] = {
        // Another window is active: untouched, not even the hover feedback.
        {"inactive Escape", Situation{}, Qt::Key_Escape, none, QStringLiteral("\x1b"), false, Decision{}},
        {"inactive letter", Situation{}, Qt::Key_A, none, QStringLiteral("a"), false, Decision{}},
        {"inactive Return", Situation{}, Qt::Key_Return, none, QStringLiteral("\r"), false, Decision{}},

        {"Escape", withMessage(panel()), Qt::Key_Escape, none, QStringLiteral("\x1b"), false,
         consumed(Action::close)},
        {"Ctrl+Escape", panel(), Qt::Key_Escape, Qt::ControlModifier, noText, false, consumed(Action::close)},
        {"Escape while composing", panel(), Qt::Key_Escape, none, noText, true, consumed(Action::close)},

        // Chords step aside (Ctrl+digit reaches the rows' shortcuts); Shift does not.
        {"Ctrl+1", panel(), Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), false, passed()},
        {"Ctrl+Down", panel(), Qt::Key_Down, Qt::ControlModifier, noText, false, passed()},
        {"Ctrl+Return", panel(), Qt::Key_Return, Qt::ControlModifier, noText, false, passed()},
        {"Alt+a", panel(), Qt::Key_A, Qt::AltModifier, QStringLiteral("a"), false, passed()},
        {"Meta+a", panel(), Qt::Key_A, Qt::MetaModifier, QStringLiteral("a"), false, passed()},
        {"Shift+A", panel(), Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), false,
         consumed(Action::typeIntoSearch, -1, QStringLiteral("A"))},

        // A composition owns every key but Escape.
        {"composing Return", panel(), Qt::Key_Return, none, QStringLiteral("\r"), true, passed()},
        {"composing Return with banner", withMessage(panel()), Qt::Key_Return, none, noText, true, passed()},
        {"composing Down", panel(), Qt::Key_Down, none, noText, true, passed()},
        {"composing letter", panel(), Qt::Key_A, none, QStringLiteral("a"), true, passed()},

        // Return and the keypad's Enter.
        {"Return with banner", withMessage(panel(2)), Qt::Key_Return, none, QStringLiteral("\r"), false,
         consumed(Action::dismissBanner)},
        {"keypad Enter with banner", withMessage(panel()), Qt::Key_Enter, keypad, QStringLiteral("\r"), false,
         consumed(Action::dismissBanner)},
        {"Return without selection", panel(-1), Qt::Key_Return, none, QStringLiteral("\r"), false,
         consumed(Action::pasteRow, 0)},
        {"Return on row 3", panel(2), Qt::Key_Return, none, QStringLiteral("\r"), false,
         consumed(Action::pasteRow, 2)},
        {"Shift+Return", panel(1), Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"), false,
         consumed(Action::pasteRow, 1)},
        {"keypad Enter", panel(4), Qt::Key_Enter, keypad, QStringLiteral("\r"), false,
         consumed(Action::pasteRow, 4)},
        {"Return beyond a shortened list", panel(7, 3), Qt::Key_Return, none, noText, false,
         consumed(Action::none)},
        {"Return on an empty list", panel(-1, 0), Qt::Key_Return, none, noText, false,
         consumed(Action::none)},
        {"Return with the search focused", searchFocused(panel()), Qt::Key_Return, none, noText, false,
         consumed(Action::pasteRow, 0)},

        // Arrows: no wrap, an empty list selects nothing.
        {"Down without selection", panel(-1, 5), Qt::Key_Down, none, noText, false,
         consumed(Action::select, 0)},
        {"Up without selection", panel(-1, 5), Qt::Key_Up, none, noText, false, consumed(Action::select, 4)},
        {"Down", panel(1, 5), Qt::Key_Down, none, noText, false, consumed(Action::select, 2)},
        {"Up", panel(3, 5), Qt::Key_Up, none, noText, false, consumed(Action::select, 2)},
        {"Down on the last row", panel(4, 5), Qt::Key_Down, none, noText, false, consumed(Action::select, 4)},
        {"Up on the first row", panel(0, 5), Qt::Key_Up, none, noText, false, consumed(Action::select, 0)},
        {"Down on an empty list", panel(2, 0), Qt::Key_Down, none, noText, false,
         consumed(Action::select, -1)},
        {"Up on an empty list", panel(-1, 0), Qt::Key_Up, none, noText, false, consumed(Action::select, -1)},
        {"Down beyond a shortened list", panel(7, 3), Qt::Key_Down, none, noText, false,
         consumed(Action::select, 2)},
        {"Down with the search focused", searchFocused(panel(-1)), Qt::Key_Down, none, noText, false,
         consumed(Action::select, 0)},
        {"keypad Down", panel(0), Qt::Key_Down, keypad, noText, false, consumed(Action::select, 1)},

        // Typing.
        {"letter", panel(2), Qt::Key_A, none, QStringLiteral("a"), false,
         consumed(Action::typeIntoSearch, -1, QStringLiteral("a"))},
        {"space", panel(), Qt::Key_Space, none, QStringLiteral(" "), false,
         consumed(Action::typeIntoSearch, -1, QStringLiteral(" "))},
        {"keypad digit", panel(), Qt::Key_1, keypad, QStringLiteral("1"), false,
         consumed(Action::typeIntoSearch, -1, QStringLiteral("1"))},
        {"accented letter", panel(), Qt::Key_Eacute, none, QStringLiteral("é"), false,
         consumed(Action::typeIntoSearch, -1, QStringLiteral("é"))},
        {"letter into the focused field", searchFocused(panel()), Qt::Key_A, none, QStringLiteral("a"), false,
         passed()},
        {"Backspace", panel(), Qt::Key_Backspace, none, QStringLiteral("\b"), false, passed()},
        {"Tab", panel(), Qt::Key_Tab, none, QStringLiteral("\t"), false, passed()},
        {"Shift+Tab", panel(), Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"), false, passed()},
        {"Left", panel(), Qt::Key_Left, none, noText, false, passed()},
        {"Right", panel(), Qt::Key_Right, none, noText, false, passed()},
        {"forward Delete", panel(), Qt::Key_Delete, none, QStringLiteral("\x7f"), false, passed()},
        {"F5", panel(), Qt::Key_F5, none, noText, false, passed()},
        {"Shift alone", panel(), Qt::Key_Shift, Qt::ShiftModifier, noText, false, passed()},
    };
    // The fields are compared one by one so that a failure names the part that differs. The action
    // is cast to int to give a readable number in the message.
    for (const auto &c : cases) {
        const Decision d = QuickPasteKeyboard::decide(c.situation, c.key, c.modifiers, c.text, c.composing);
        EXPECT_EQ(d.consumed, c.expected.consumed) << c.name;
        EXPECT_EQ(d.endsHoverFeedback, c.expected.endsHoverFeedback) << c.name;
        EXPECT_EQ(int(d.action), int(c.expected.action)) << c.name;
        EXPECT_EQ(d.index, c.expected.index) << c.name;
        EXPECT_EQ(d.text, c.expected.text) << c.name;
    }
}

class QuickPasteKeyboardStateTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its members when called, not when created. A test
    // can therefore change active or count halfway through and the next key press sees the new
    // value.
    QuickPasteKeyboard::Collaborators collaborators() {
        QuickPasteKeyboard::Collaborators c;
        c.isPanelActive = [this] { return active; };
        c.displayedCount = [this] { return count; };
        c.pasteRow = [this](int index) { pasted.append(index); };
        c.closeHUD = [this] { ++closes; };
        c.cancelPendingPaste = [this] { ++cancels; };
        return c;
    }

    // Returns whether the key was consumed. The text comes before the modifiers here, the reverse
    // of handleKeyPress, because more tests need a text than a modifier.
    bool press(int key, const QString &text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return keyboard.handleKeyPress(key, modifiers, text);
    }

    QuickPasteHUDState state;
    bool active = true;
    int count = 5;
    // The rows in the order they were pasted, so a test can tell no paste, the wrong row and a
    // repeated paste apart.
    QList<int> pasted;
    int closes = 0;
    int cancels = 0;
    // Declared last because members are built in order: the state it is given already exists by
    // then, and it is destroyed before the state and the counters that its callbacks use.
    QuickPasteKeyboard keyboard{state, collaborators()};
};

// With a banner showing, the first Return is spent on removing it, and nothing may be pasted. The
// second press uses the keypad's Enter, which must behave alike, and pastes row 3, so the
// selection has survived the first.
TEST_F(QuickPasteKeyboardStateTest, ReturnFirstDismissesTheBannerThenPastesTheSelectedRow) {
    state.setSelectedIndex(3);
    state.setOperationMessage(QStringLiteral("Something failed."));
    state.setSelectionUsesHoverFeedback(true);

    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_FALSE(state.operationMessage());
    EXPECT_FALSE(state.selectionUsesHoverFeedback());
    EXPECT_TRUE(pasted.isEmpty());

    EXPECT_TRUE(press(Qt::Key_Enter));
    EXPECT_EQ(pasted, QList<int>{3});
}

// One press does all three: it removes the banner, empties the search text and closes the panel
// once. Ctrl is held to show that Escape is not treated as a chord.
TEST_F(QuickPasteKeyboardStateTest, EscapeClearsBannerAndSearchThenCloses) {
    state.setSearchText(QStringLiteral("abc"));
    state.setOperationMessage(QStringLiteral("Something failed."));

    EXPECT_TRUE(press(Qt::Key_Escape, QString(), Qt::ControlModifier));
    EXPECT_FALSE(state.operationMessage());
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(closes, 1);
}

// The first letter typed outside the field must not be lost, so it is appended to "ab" in its
// typed case at the same time as the focus moves. The selection is cleared because it pointed into
// the old result.
TEST_F(QuickPasteKeyboardStateTest, TypingFocusesTheSearchAppendsAndClearsTheSelection) {
    state.setSearchText(QStringLiteral("ab"));
    state.setSelectedIndex(2);

    EXPECT_TRUE(press(Qt::Key_C, QStringLiteral("C"), Qt::ShiftModifier));
    EXPECT_TRUE(state.isSearchFocused());
    EXPECT_EQ(state.searchText(), QStringLiteral("abC"));
    EXPECT_EQ(state.selectedIndex(), -1);

    // Now focused: the field gets further typing itself.
    EXPECT_FALSE(press(Qt::Key_D, QStringLiteral("d")));
    // No real search field is attached in this test, so the text stays as it was; a second "d"
    // here would mean that the letter had been handled twice.
    EXPECT_EQ(state.searchText(), QStringLiteral("abC"));

    // Return pastes the first row of the new result.
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(pasted, QList<int>{0});
}

// Moving by keyboard also turns the hover feedback off, as the selection no longer follows the
// mouse.
TEST_F(QuickPasteKeyboardStateTest, ArrowsMoveTheSelectionByKeyboard) {
    state.setSelectedIndex(3);
    state.setSelectionUsesHoverFeedback(true);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(state.selectedIndex(), 4);
    EXPECT_FALSE(state.selectionUsesHoverFeedback());

    // Row 4 is still selected but just two rows remain. Return is consumed without pasting, since
    // pasting some other row would surprise the user. Up then brings the selection back into
    // range: 4 minus 1 is 3, clamped to the last row, 1.
    count = 2; // the list shrank under the selection
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(state.selectedIndex(), 1);
}

// Each of these keys would have an effect in an active panel, Escape by closing it and the letter
// by starting a search. All must report as not consumed and leave the banner, the hover feedback
// and the search text alone.
TEST_F(QuickPasteKeyboardStateTest, AnotherActiveWindowLeavesEverythingAlone) {
    active = false;
    state.setSelectionUsesHoverFeedback(true);
    state.setOperationMessage(QStringLiteral("Something failed."));
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Down, Qt::Key_A})
        EXPECT_FALSE(press(key, QStringLiteral("a")));
    EXPECT_TRUE(state.selectionUsesHoverFeedback());
    EXPECT_TRUE(state.operationMessage());
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(pasted.isEmpty());
}

// The two callbacks have separate duties. Becoming key cancels a pending paste but keeps the
// banner readable; resigning key clears the banner.
TEST_F(QuickPasteKeyboardStateTest, WindowObserversCancelThePendingPasteAndClearTheBanner) {
    state.setOperationMessage(QStringLiteral("Something failed."));
    keyboard.panelBecameKey();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(state.operationMessage());

    keyboard.panelResignedKey();
    EXPECT_FALSE(state.operationMessage());
}

// A plain line edit stands in for whichever control has the focus. Whether its own text changes
// tells if the filter let the event through.
TEST_F(QuickPasteKeyboardStateTest, FilterTakesKeysOnlyWhileInstalledAndThePanelIsActive) {
    QLineEdit field;
    // sendEvent delivers at once and passes through the application's event filters, so the result
    // can be checked on the next line without an event loop.
    const auto sendKey = [&field](int key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&field, &event);
    };

    keyboard.install();
    // The second call must have no effect of its own: the single remove() further down has to be
    // enough to take the filter away.
    keyboard.install(); // twice is once
    active = false;
    state.setSelectionUsesHoverFeedback(true);
    sendKey(Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(field.text(), QStringLiteral("a")) << "the event reaches its control untouched";
    EXPECT_TRUE(state.selectionUsesHoverFeedback());
    EXPECT_EQ(state.searchText(), QString());

    // The same field and the same kind of event as before; only the panel's state has changed. The
    // letter now ends up in the search text instead of the field, and the search counts as focused
    // from here on.
    active = true;
    sendKey(Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(field.text(), QStringLiteral("a")) << "consumed by the panel";
    EXPECT_EQ(state.searchText(), QStringLiteral("b"));

    // Key releases are not the filter's.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // With the panel active and the filter installed, a press of Escape would close the panel. The
    // release that follows each press must not, or one keystroke could act twice.
    QApplication::sendEvent(&field, &release);
    EXPECT_EQ(closes, 0);

    keyboard.remove();
    // Typing "b" had focused the search, and in that state a letter is passed on even with the
    // filter installed. Resetting the focus makes sure that "c" reaches the field because of
    // remove() and for no other reason.
    state.setSearchFocused(false);
    sendKey(Qt::Key_C, QStringLiteral("c"));
    // The missing "b" confirms that the earlier letter never reached the field.
    EXPECT_EQ(field.text(), QStringLiteral("ac"));
    EXPECT_EQ(state.searchText(), QStringLiteral("b"));
}

// The panel still reports itself as active while a menu is open, so that check alone would let the
// filter take the menu's keys. An open popup has to be respected separately.
TEST_F(QuickPasteKeyboardStateTest, AnOpenMenuKeepsItsKeys) {
    QMenu menu;
    menu.addAction(QStringLiteral("Paste"));
    menu.addAction(QStringLiteral("Copy"));
    // popup() returns at once, unlike exec(), which would block the test until the menu closed.
    menu.popup(QPoint(0, 0));
    // The menu has to be the active popup before keys are sent, otherwise the test would not show
    // the case it is about.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    keyboard.install();

    const auto sendKey = [&menu](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&menu, &event);
    };
    // Had the panel taken this key, the menu would have no active action and the selection would
    // have moved from -1 to 0.
    sendKey(Qt::Key_Down);
    EXPECT_TRUE(menu.activeAction()) << "the menu moved its own highlight";
    EXPECT_EQ(state.selectedIndex(), -1);
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(closes, 0) << "Escape closes the menu, not the panel";
    EXPECT_FALSE(menu.isVisible());
}

// An input method composes text in the field in several steps before it is final. In between,
// Return confirms a candidate and the arrows move among them, so the panel may not paste or change
// its selection.
TEST_F(QuickPasteKeyboardStateTest, CompositionInTheFocusedFieldKeepsReturnAndArrowsForTheInputMethod) {
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // The field must really have the focus in an active window before the composition starts.
    // These asserts end the test early where the platform does not grant it, instead of letting
    // later checks fail for a misleading reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    ASSERT_EQ(QGuiApplication::focusObject(), &field);
    keyboard.install();

    // Preedit text is shown in the field but not yet part of its content. A non-empty one puts the
    // field in a composition, which isComposing has to report.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&field, &preedit);
    EXPECT_TRUE(keyboard.isComposing());
    const auto sendKey = [&field](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return QApplication::sendEvent(&field, &event);
    };
    sendKey(Qt::Key_Return);
    sendKey(Qt::Key_Down);
    // Outside a composition, Return would have pasted row 0 and Down would have selected it, so
    // both checks depend on the composition being noticed.
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(state.selectedIndex(), -1);

    // The commit event carries final text and an empty preedit, which ends the composition. The
    // same Down key that was passed on before now selects the first row.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&field, &commit);
    EXPECT_FALSE(keyboard.isComposing());
    sendKey(Qt::Key_Down);
    EXPECT_EQ(state.selectedIndex(), 0);

    // Escape closes even during a composition.
    QApplication::sendEvent(&field, &preedit);
    // Sending the preedit event once more has begun a second composition, so this press meets an
    // unfinished text and must close the panel all the same, exactly once.
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

} // namespace
