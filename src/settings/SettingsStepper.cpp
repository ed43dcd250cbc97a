/*
 * Turns mouse, keyboard and direct requests into a clamped stepRequested() and paints the two
 * halves. The displayed value changes only through setValue(), which the owner calls after
 * deciding on the request. controlRect() is the shared geometry: painting and hit testing both
 * derive from it, so the visible halves and the clickable ones agree.
 */
#include "settings/SettingsStepper.h"

#include "settings/SettingsAccessibility.h"
#include "settings/SettingsControls.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Margin for the focus ring. Its path lies 2 outside a rect inset by 0.5, and half of its 2 wide
// pen adds 1, so it reaches 2.5 beyond controlRect().
constexpr int ringRoom = 3;

} // namespace

SettingsStepper::SettingsStepper(const QString &accessibleName, int minimum, int maximum, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_value(minimum) {
    SettingsAccessibility::install();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointingCursorModifier::apply(this);
}

// Does not clamp: a value outside the range is kept as given, and the step methods lead back into
// it. No stepRequested() is emitted, so an owner may call this from its handler without a loop.
void SettingsStepper::setValue(int value) {
    if (value == m_value)
        return;
    m_value = value;
    QAccessibleValueChangeEvent event(this, m_value);
    QAccessible::updateAccessibility(&event);
    update();
}

void SettingsStepper::stepDown() {
    // A stored value outside the range steps into it.
    if (canStepDown())
        Q_EMIT stepRequested(std::clamp(m_value - 1, m_minimum, m_maximum));
}

void SettingsStepper::stepUp() {
    if (canStepUp())
        Q_EMIT stepRequested(std::clamp(m_value + 1, m_minimum, m_maximum));
}

void SettingsStepper::stepTo(int value) {
    // Clamped before the comparison, so at 10 of 1 to 10 a request for 20 becomes 10 and emits
    // nothing.
    value = std::clamp(value, m_minimum, m_maximum);
    if (isEnabled() && value != m_value)
        Q_EMIT stepRequested(value);
}

QSize SettingsStepper::sizeHint() const {
    return QSize(2 * segmentSize.width() + 2 * ringRoom, segmentSize.height() + 2 * ringRoom);
}

// Centred in the widget, so the control keeps its size and position if the widget is given more
// room than sizeHint().
QRectF SettingsStepper::controlRect() const {
    const QSizeF size(2 * segmentSize.width(), segmentSize.height());
    return QRectF(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
}

SettingsStepper::Half SettingsStepper::halfAt(const QPoint &position) const {
    const QRectF control = controlRect();
    if (!control.contains(position))
        return Half::none;
    // At the hinted width of 66 the control spans 3 to 63 with its centre at 33: x 32 is minus, 33
    // is plus, and the ring margin belongs to neither.
    return position.x() < control.center().x() ? Half::minus : Half::plus;
}

void SettingsStepper::mousePressEvent(QMouseEvent *event) {
    // Pressing any other button resets the state, which also cancels a left press in progress.
    m_pressed = event->button() == Qt::LeftButton ? halfAt(event->position().toPoint()) : Half::none;
    update();
    event->accept();
}

void SettingsStepper::mouseReleaseEvent(QMouseEvent *event) {
    const Half pressed = m_pressed;
    // Cleared before the step is requested, so the owner's handler runs with the press already
    // over. The step happens only if the release is on the half that was pressed.
    m_pressed = Half::none;
    update();
    if (pressed != Half::none && halfAt(event->position().toPoint()) == pressed)
        pressed == Half::minus ? stepDown() : stepUp();
    event->accept();
}

void SettingsStepper::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Plus:
        // The key is consumed even at the end of the range, where stepUp() asks for nothing, so it
        // does not travel on to a parent.
        stepUp();
        return;
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Minus:
        stepDown();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SettingsStepper::focusInEvent(QFocusEvent *event) {
    // The previous answer is passed along with the reason, so the helper can take both into
    // account when deciding on the ring.
    m_showsFocusRing = SettingsControls::showsFocusRing(event->reason(), m_showsFocusRing);
    QWidget::focusInEvent(event);
    update();
}

void SettingsStepper::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

void SettingsStepper::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    // Inset by half a pixel so that the 1 wide outline, centred on its path, covers whole pixels
    // inside the control.
    const QRectF control = controlRect().adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr qreal radius = 7;

    painter.setPen(QPen(ThemePalette::surfaceOutline().resolved(scheme), 1));
    painter.setBrush(ThemePalette::controlBackground().resolved(scheme));
    painter.drawRoundedRect(control, radius, radius);

    const qreal middle = control.center().x();
    const QRectF minus(control.left(), control.top(), middle - control.left(), control.height());
    const QRectF plus(middle, control.top(), control.right() - middle, control.height());
    if (m_pressed != Half::none) {
        painter.save();
        // The pressed half is filled as a plain rectangle; the clip keeps its outer corners within
        // the rounded shape, and save() and restore() confine the clip to this fill.
        QPainterPath clip;
        clip.addRoundedRect(control, radius, radius);
        painter.setClipPath(clip);
        painter.fillRect(m_pressed == Half::minus ? minus : plus,
                         ThemePalette::controlPressedBackground().resolved(scheme));
        painter.restore();
    }
    // Drawn after the pressed fill, which would otherwise cover part of the divider.
    painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
    painter.drawLine(QPointF(middle, control.top() + 5), QPointF(middle, control.bottom() - 5));

    const auto drawSign = [&](const QRectF &half, bool plusSign, bool enabled) {
        const QColor ink = ThemePalette::primaryText().resolved(scheme);
        QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setOpacity(enabled ? 1.0 : 0.3);
        painter.setPen(pen);
        const QPointF c = half.center();
        painter.drawLine(QPointF(c.x() - 4.5, c.y()), QPointF(c.x() + 4.5, c.y()));
        if (plusSign)
            painter.drawLine(QPointF(c.x(), c.y() - 4.5), QPointF(c.x(), c.y() + 4.5));
        // Opacity is painter state, so it is reset; a dimmed plus would otherwise dim the focus
        // ring drawn next.
        painter.setOpacity(1.0);
    };
    drawSign(minus, false, canStepDown());
    drawSign(plus, true, canStepUp());

    if (hasFocus() && m_showsFocusRing) {
        QPen ring(ThemePalette::accent().resolved(scheme), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(control.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}
