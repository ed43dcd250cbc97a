/*
 * Draws an on/off switch whose state is decided outside it. A click or key press reaches
 * nextCheckState(), which only emits toggleRequested(); the owner answers with setOn(). A
 * resulting state change leads to followCheckedState(), which animates a level between 0 and 1,
 * and each new level repaints the switch. paintEvent() derives both the fill colour and the knob
 * position from that one level, so they move together.
 */
#include "settings/SettingsSwitch.h"

#include "settings/SettingsAccessibility.h"
#include "settings/SettingsControls.h"
#include "ui/FeedbackAnimation.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The focus ring's room around the track.
constexpr int switchRingRoom = 3;

} // namespace

SettingsSwitch::SettingsSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
    , m_knob(new FeedbackAnimation(0.0, this)) {
    SettingsAccessibility::install();
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setText(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointingCursorModifier::apply(this);
    connect(m_knob, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, &SettingsSwitch::followCheckedState);
}

void SettingsSwitch::setOn(bool on) {
    setChecked(on);
}

void SettingsSwitch::checkStateSet() {
    followCheckedState();
}

qreal SettingsSwitch::knobLevel() const {
    return m_knob->value().toDouble();
}

void SettingsSwitch::followCheckedState() {
    // No duration is passed for a switch that is not on screen or while motion is reduced, since
    // there is no movement to show.
    const bool instant = !isVisible() || ThemeEnvironment::shared().reduceMotion();
    m_knob->animateTo(isChecked() ? 1.0 : 0.0,
                      instant ? std::nullopt
                              : std::optional<FeedbackTiming::Duration>(FeedbackTiming::hover));
}

void SettingsSwitch::nextCheckState() {
    // Replaces the base class's flip of the checked state, so isChecked() is still the old state
    // here and its negation is the one asked for.
    Q_EMIT toggleRequested(!isChecked());
}

void SettingsSwitch::focusInEvent(QFocusEvent *event) {
    m_showsFocusRing = SettingsControls::showsFocusRing(event->reason(), m_showsFocusRing);
    QAbstractButton::focusInEvent(event);
}

QSize SettingsSwitch::sizeHint() const {
    return trackSize + QSize(2 * switchRingRoom, 2 * switchRingRoom);
}

void SettingsSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF track(QPointF((width() - trackSize.width()) / 2.0, (height() - trackSize.height()) / 2.0),
                       QSizeF(trackSize));
    const qreal radius = track.height() / 2;
    const qreal level = knobLevel();

    QColor off = ThemePalette::border().resolved(scheme);
    if (scheme == ColorScheme::light)
        off = off.darker(112);
    const QColor on = ThemePalette::accent().resolved(scheme);
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * level,
                 off.greenF() + (on.greenF() - off.greenF()) * level,
                 off.blueF() + (on.blueF() - off.blueF()) * level);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 2;
    const qreal knobSize = track.height() - 2 * inset;
    // With a 38 by 22 track the knob is 18 across and travels 38 - 4 - 18 = 16, so its left edge
    // runs from 2 to 18 inside the track.
    const qreal travel = track.width() - 2 * inset - knobSize;
    const QRectF knob(track.left() + inset + travel * level, track.top() + inset, knobSize, knobSize);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.translated(0, 0.6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);

    if (hasFocus() && m_showsFocusRing) {
        painter.setOpacity(1.0);
        QPen ring(ThemePalette::accent().resolved(scheme));
        ring.setWidthF(2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The 2 wide pen is centred on this outline, so it covers 1 to 3 pixels outside the track
        // and just fits switchRingRoom.
        const QRectF outer = track.adjusted(-2, -2, 2, 2);
        painter.drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
    }
}
