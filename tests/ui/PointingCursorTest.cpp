/*
 * Checks the cursor and the pressed look of clickable widgets. The cursor follows the effective
 * enabled state, including that of ancestors. A mouse press draws the button at 0.97 of its size
 * at once, while a keyboard press or reduced motion leaves it at full size; the pop-up button
 * keeps the shrink as long as its list is open. Where the scale alone is not enough, grabbed
 * images are compared with a plain QPushButton.
 */
#include "support/FakeDesktopAppearance.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PointingHandButton.h"
#include "ui/PointingHandPopUpButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(PointingCursorModifierTest, PointingHandWhileEnabledArrowWhileDisabled) {
    EXPECT_EQ(PointingCursorModifier::cursorShape(true), Qt::PointingHandCursor);
    EXPECT_EQ(PointingCursorModifier::cursorShape(false), Qt::ArrowCursor);

    QWidget parent;
    auto *clickable = new QWidget(&parent);
    PointingCursorModifier::apply(clickable);
    PointingCursorModifier::apply(clickable); // twice is harmless
    // A second modifier would handle the same enabled changes twice, so apply must find the one
    // already there.
    EXPECT_EQ(clickable->findChildren<PointingCursorModifier *>().size(), 1);
    EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor);

    clickable->setEnabled(false);
    EXPECT_EQ(clickable->cursor().shape(), Qt::ArrowCursor);
    clickable->setEnabled(true);
    EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor);

    // Disabling an ancestor disables the element as well.
    parent.setEnabled(false);
    EXPECT_EQ(clickable->cursor().shape(), Qt::ArrowCursor);
    parent.setEnabled(true);
    EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor);
}

class PointingHandButtonTest : public ::testing::Test {
protected:
    // Gives the tests control of the desktop's reduced-motion setting, which the buttons consult
    // when pressed.
    SharedDesktopAppearanceGuard appearance;
};

TEST_F(PointingHandButtonTest, ShowsThePointingHandAndShrinksAtOnceOnAMousePress) {
    PointingHandButton button(QStringLiteral("More"));
    button.resize(100, 30);
    button.show();
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button.drawnScale(), 0.97) << "no animation: the press draws shrunk at once";
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0);

    button.setEnabled(false);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PointingHandButtonTest, KeyboardPressesAndReducedMotionDrawAtFullSize) {
    // Drawn at full size, the button looks exactly like a plain push button in the same state.
    PointingHandButton button(QStringLiteral("More"));
    QPushButton plain(QStringLiteral("More"));
    // Image comparison needs equal sizes and no focus frame on either button. QTest sends keys
    // straight to the widget, so the space press works without focus.
    for (QPushButton *b : {static_cast<QPushButton *>(&button), &plain}) {
        b->resize(100, 30);
        b->setFocusPolicy(Qt::NoFocus);
    }
    // setDown gives the pressed look without an input event, which makes this the full-size
    // reference for the grabs below.
    plain.setDown(true);
    const QImage plainDown = plain.grab().toImage();

    QTest::keyPress(&button, Qt::Key_Space);
    ASSERT_TRUE(button.isDown());
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0);
    EXPECT_EQ(button.grab().toImage(), plainDown);
    QTest::keyRelease(&button, Qt::Key_Space);

    QTest::mousePress(&button, Qt::LeftButton);
    // This guards the equality checks around it: if the shrink never reached the painting, they
    // would pass for the wrong reason.
    EXPECT_NE(button.grab().toImage(), plainDown) << "a mouse press draws it smaller";
    QTest::mouseRelease(&button, Qt::LeftButton);

    // The same mouse press as before now has to match the reference, so the setting alone makes
    // the difference.
    appearance.desktop.setReduceMotion(true);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0);
    EXPECT_EQ(button.grab().toImage(), plainDown);
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST_F(PointingHandButtonTest, ThePopUpButtonShrinksWhileItsListIsOpenFromTheMouse) {
    PointingHandPopUpButton picker;
    picker.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    picker.resize(120, 28);
    picker.show();
    EXPECT_EQ(picker.cursor().shape(), Qt::PointingHandCursor);

    // The list opens on the press, and the shrink ends with hidePopup rather than with a mouse
    // release, which is why none is sent here.
    QTest::mousePress(&picker, Qt::LeftButton);
    EXPECT_TRUE(picker.view()->isVisible());
    EXPECT_TRUE(picker.isPressedByMouse());
    EXPECT_DOUBLE_EQ(picker.drawnScale(), 0.97);
    picker.hidePopup();
    EXPECT_DOUBLE_EQ(picker.drawnScale(), 1.0);

    // Opened from the keyboard it stays at full size.
    picker.setFocus();
    // The list is open again, yet the scale stays 1.0: what counts is how it was opened, not that
    // it is open.
    QTest::keyClick(&picker, Qt::Key_Space);
    EXPECT_TRUE(picker.view()->isVisible());
    EXPECT_DOUBLE_EQ(picker.drawnScale(), 1.0);
    picker.hidePopup();

    picker.setEnabled(false);
    EXPECT_EQ(picker.cursor().shape(), Qt::ArrowCursor);
}

} // namespace
