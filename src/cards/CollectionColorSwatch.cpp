/*
 * Draws one selectable colour disc and turns pointer movement into signals, while the selection
 * and ring states come in from outside through setters. Entering or leaving emits the colour's hex
 * and changes nothing here; the ring starts to fade once setShowsRing is called in answer. Each
 * animation step requests a repaint, and paintEvent layers disc, ring and check mark from the
 * current values.
 */
#include "cards/CollectionColorSwatch.h"

#include "ui/ButtonPressTracker.h"
#include "ui/FeedbackAnimation.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QPainter>

CollectionColorSwatch::CollectionColorSwatch(const CollectionModalPalette::Choice &choice, QWidget *parent)
    : QAbstractButton(parent)
    , m_choice(choice)
    , m_ringOpacity(new FeedbackAnimation(0.0, this)) {
    setFixedSize(size, size);
    setCheckable(false);
    setToolTip(choice.name);
    setAccessibleName(choice.name);
    setFocusPolicy(Qt::TabFocus);
    PointingCursorModifier::apply(this);
    m_press = new ButtonPressTracker(this);
    connect(m_ringOpacity, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CollectionColorSwatch::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The selected swatch reads as checked to assistive technologies.
    setCheckable(selected);
    // setChecked has no effect on a button that isn't checkable, so setCheckable(true) has to come
    // first; on deselection setCheckable(false) has already cleared the checked state.
    setChecked(selected);
    update();
}

void CollectionColorSwatch::setShowsRing(bool ring) {
    if (ring == m_ring)
        return;
    // m_ring takes the target at once while the drawn opacity follows, so showsRing() and
    // ringOpacity() can differ during a fade.
    m_ring = ring;
    const bool reduced = ThemeEnvironment::shared().reduceMotion();
    m_ringOpacity->animateTo(ring ? 1.0 : 0.0,
                             reduced ? FeedbackTiming::reducedMotionHover : FeedbackTiming::hover);
}

qreal CollectionColorSwatch::ringOpacity() const {
    return m_ringOpacity->value().toReal();
}

void CollectionColorSwatch::enterEvent(QEnterEvent *event) {
    Q_EMIT hoverEntered(m_choice.hex);
    QAbstractButton::enterEvent(event);
}

void CollectionColorSwatch::leaveEvent(QEvent *event) {
    Q_EMIT hoverLeft(m_choice.hex);
    QAbstractButton::leaveEvent(event);
}

void CollectionColorSwatch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QColor color = m_choice.color.resolved(scheme);
    const QRectF bounds(0, 0, size, size);
    painter.setTransform(m_press->feedback().transform(bounds));
    const qreal inset = (size - discSize) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(bounds.adjusted(inset, inset, -inset, -inset));

    const qreal ring = ringOpacity();
    if (ring > 0) {
        QColor ringColor = color;
        ringColor.setAlphaF(ringColor.alphaF() * 0.5 * ring);
        painter.setPen(QPen(ringColor, ringWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half its width is taken off: the 3-wide stroke covers 0
        // to 3 inside the square and meets the disc, whose inset is (26 - 20) / 2 = 3.
        const qreal half = ringWidth / 2;
        painter.drawEllipse(bounds.adjusted(half, half, -half, -half));
    }
    if (m_selected) {
        const QRectF mark(bounds.center() - QPointF(7, 7), QSizeF(14, 14));
        TintedGlyph::paint(painter, mark, QStringLiteral("Done"), ThemePalette::contrast().resolved(scheme));
    }
}
