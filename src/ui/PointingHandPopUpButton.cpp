/*
 * Draws a combo box smaller while a mouse press holds it. The mouse handlers, hidePopup() and
 * changeEvent() all go through setMousePressed(), which repaints on a change; paintEvent() then
 * works out the scale afresh from inputs(). A press that opened the list outlives the button's
 * release and ends when the list is hidden.
 */
#include "ui/PointingHandPopUpButton.h"

#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"
#include "ui/ThemeEnvironment.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

PointingHandPopUpButton::PointingHandPopUpButton(QWidget *parent)
    : QComboBox(parent) {
    setProperty(PressFeedbackPrimitiveButtonStyle::ownFeedbackProperty, true);
    PointingCursorModifier::apply(this);
}

ButtonPressFeedbackModifier::Inputs PointingHandPopUpButton::inputs() const {
    return {.isPressed = m_mousePressed,
            .isEnabled = isEnabled(),
            .reduceMotion = ThemeEnvironment::shared().reduceMotion(),
            .isKeyEvent = false};
}

qreal PointingHandPopUpButton::drawnScale() const {
    return ButtonPressFeedbackModifier::scale(inputs());
}

void PointingHandPopUpButton::setMousePressed(bool pressed) {
    if (m_mousePressed == pressed)
        return;
    m_mousePressed = pressed;
    update();
}

void PointingHandPopUpButton::mousePressEvent(QMouseEvent *event) {
    // Recorded before the base handler runs, because that handler may open the list and the box
    // should already count as pressed by then.
    if (event->button() == Qt::LeftButton && isEnabled())
        setMousePressed(true);
    QComboBox::mousePressEvent(event);
}

void PointingHandPopUpButton::mouseReleaseEvent(QMouseEvent *event) {
    QComboBox::mouseReleaseEvent(event);
    // Checked after the base handler, which may itself change the list. While the list is showing,
    // the press is left for hidePopup() to end.
    if (event->button() == Qt::LeftButton && !view()->isVisible())
        setMousePressed(false);
}

void PointingHandPopUpButton::hidePopup() {
    QComboBox::hidePopup();
    setMousePressed(false);
}

void PointingHandPopUpButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setMousePressed(false);
    QComboBox::changeEvent(event);
}

void PointingHandPopUpButton::paintEvent(QPaintEvent *) {
    // What QComboBox draws, through a transform while pressed.
    QStylePainter painter(this);
    painter.setTransform(ButtonPressFeedbackModifier::transform(QRectF(rect()), drawnScale()));
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        // Changed only after the frame is drawn, so the placeholder's text and colour affect the
        // label alone.
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
