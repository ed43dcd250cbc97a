/*
 * Paints "e.g." followed by an example that a timer replaces in turn. Each advance() records the
 * outgoing and incoming indexes and starts an animation from 0 to 1; its value changes request
 * repaints, and paintEvent() turns the current value into offsets or opacities. Showing the widget
 * resets this state and starts the timer, and hiding it stops both timer and animation.
 */
#include "cards/CollectionNamePlaceholder.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int prefixSpacing = 4;

QString quoted(const char *word) {
    return QLatin1Char('"') + QLatin1String(word) + QLatin1Char('"');
}
} // namespace

CollectionNamePlaceholder::CollectionNamePlaceholder(QWidget *parent)
    : QWidget(parent)
    , m_examples{quoted("Work"), quoted("Ideas"), quoted("Inspiration")}
    , m_timer(new QTimer(this))
    , m_transition(new QVariantAnimation(this)) {
    // The prompt lies over the line edit, so clicks must pass through it to the edit.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    setFont(f);
    m_timer->setInterval(rotationIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CollectionNamePlaceholder::advance);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    connect(m_transition, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CollectionNamePlaceholder::advance() {
    m_previousIndex = m_index;
    // Wraps at the end of the list: with three examples the index runs 0, 1, 2, 0.
    m_index = (m_index + 1) % int(m_examples.size());
    const bool reduced = ThemeEnvironment::shared().reduceMotion();
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A slow start and end with a fast middle. The segment must end at (1, 1) for the easing to
    // finish at full progress.
    curve.addCubicBezierSegment(QPointF(0.77, 0), QPointF(0.175, 1), QPointF(1, 1));
    // start() does nothing on a running animation, so a call to advance() during a transition
    // needs this stop to begin again from 0.
    m_transition->stop();
    m_transition->setEasingCurve(curve);
    m_transition->setDuration(reduced ? reducedMotionFadeMs : slideMs);
    m_transition->start();
    update();
}

bool CollectionNamePlaceholder::isRotating() const {
    return m_timer->isActive();
}

QSize CollectionNamePlaceholder::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Only the last example, "Inspiration", is measured; a wider one placed earlier in the list
    // would not widen the hint.
    const qreal width = metrics.horizontalAdvance(QStringLiteral("e.g.")) + prefixSpacing +
                        metrics.horizontalAdvance(m_examples.last());
    return QSize(int(std::ceil(width)) + 1, lineHeight);
}

void CollectionNamePlaceholder::showEvent(QShowEvent *event) {
    // A new showing starts over at the first example.
    m_index = 0;
    m_previousIndex = 0;
    // Without this, a transition left running would go on drawing over the reset indexes.
    m_transition->stop();
    m_timer->start();
    QWidget::showEvent(event);
}

void CollectionNamePlaceholder::hideEvent(QHideEvent *event) {
    m_timer->stop();
    m_transition->stop();
    QWidget::hideEvent(event);
}

void CollectionNamePlaceholder::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = ThemePalette::mutedText().resolved(ThemeEnvironment::shared().colorScheme(this));
    painter.setPen(color);
    const QFontMetricsF metrics(font());
    const qreal top = (height() - lineHeight) / 2.0;
    const qreal prefixWidth = metrics.horizontalAdvance(QStringLiteral("e.g."));
    painter.drawText(QRectF(0, top, prefixWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("e.g."));

    const QRectF slot(prefixWidth + prefixSpacing, top, width() - prefixWidth - prefixSpacing, lineHeight);
    // Clips to the example's line, so sliding words vanish at its edges and never run over "e.g.".
    painter.setClipRect(slot);
    const bool running = m_transition->state() == QAbstractAnimation::Running;
    const qreal t = running ? m_transition->currentValue().toReal() : 1.0;
    const auto drawExample = [&](int index, qreal offset, qreal opacity) {
        painter.setOpacity(opacity);
        painter.drawText(slot.translated(0, offset), Qt::AlignLeft | Qt::AlignVCenter, m_examples.at(index));
    };
    if (!running) {
        drawExample(m_index, 0, 1);
        return;
    }
    if (ThemeEnvironment::shared().reduceMotion()) {
        drawExample(m_previousIndex, 0, 1 - t);
        drawExample(m_index, 0, t);
    } else {
        // Both words move up together, one line height apart: at t = 0.25 the old one is 4.5 above
        // its place and the new one 13.5 below.
        drawExample(m_previousIndex, -lineHeight * t, 1);
        drawExample(m_index, lineHeight * (1 - t), 1);
    }
}
