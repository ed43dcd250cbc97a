/*
 * Paints a push button under its press scale: paintEvent() puts the tracker's transform on the
 * painter before calling the virtual paintButton(), so a subclass's own face shrinks too.
 */
#include "ui/PointingHandButton.h"

#include "ui/ButtonPressTracker.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"

#include <QStyleOptionButton>
#include <QStylePainter>

PointingHandButton::PointingHandButton(QWidget *parent)
    : PointingHandButton(QString(), parent) {}

PointingHandButton::PointingHandButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_press(new ButtonPressTracker(this, false)) {
    // PressFeedbackPrimitiveButtonStyle::appliesTo() turns down widgets with this property;
    // without it the style could shrink the button a second time.
    setProperty(PressFeedbackPrimitiveButtonStyle::ownFeedbackProperty, true);
    PointingCursorModifier::apply(this);
}

qreal PointingHandButton::drawnScale() const {
    return m_press->feedback().currentScale();
}

void PointingHandButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.setTransform(m_press->feedback().transform(QRectF(rect())));
    paintButton(painter);
}

void PointingHandButton::paintButton(QPainter &painter) {
    // What QPushButton draws.
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}
