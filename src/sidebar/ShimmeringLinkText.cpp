/*
 * Paints one elided line of text and, while an endless animation runs, paints it a second time
 * with a moving gradient as its pen. The animation only supplies a position from -1 to 1: each
 * change requests a repaint, and paintEvent() reads the value back. Showing, hiding and the
 * reduce-motion setting start or stop it, so a hidden line asks for no repaints.
 */
#include "sidebar/ShimmeringLinkText.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int bandWidth = 80;
constexpr int pauseMs = 1800;
constexpr int sweepMs = 1800;
} // namespace

ShimmeringLinkText::ShimmeringLinkText(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_sweep(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(text);
    setAccessibleName(text);
    // One cycle: the band waits before the leading edge, then crosses the text.
    m_sweep->setStartValue(-1.0);
    // 1800 / 3600 = 0.5: the value stays at -1 for the first half of the cycle.
    m_sweep->setKeyValueAt(double(pauseMs) / (pauseMs + sweepMs), -1.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(pauseMs + sweepMs);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeEnvironment::shared(), &ThemeEnvironment::reduceMotionChanged, this,
            &ShimmeringLinkText::restart);
}

bool ShimmeringLinkText::isSweeping() const {
    return m_sweep->state() == QAbstractAnimation::Running;
}

QSize ShimmeringLinkText::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ShimmeringLinkText::minimumSizeHint() const {
    // Zero width lets a layout squeeze the line below its text, which is then elided.
    return QSize(0, fontMetrics().height());
}

void ShimmeringLinkText::restart() {
    // Stopped first, so that a start begins with the pause again.
    m_sweep->stop();
    if (isVisible() && !ThemeEnvironment::shared().reduceMotion())
        m_sweep->start();
    update();
}

void ShimmeringLinkText::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    restart();
}

void ShimmeringLinkText::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_sweep->stop();
}

void ShimmeringLinkText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    painter.setPen(ThemePalette::secondaryText().resolved(scheme));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    const double progress = m_sweep->currentValue().toDouble();
    if (!isSweeping() || progress <= -1.0)
        return;
    // The band lights only the glyphs: drawn through the text's own shape.
    const double x = -bandWidth + (progress + 1.0) / 2.0 * (width() + bandWidth);
    // With a width of 200, x runs from -80 through 60 at progress 0 to 200, so the band enters and
    // leaves wholly outside the text.
    QLinearGradient band(x, 0, x + bandWidth, 0);
    QColor light = ThemePalette::primaryText().resolved(scheme);
    QColor clear = light;
    clear.setAlphaF(0);
    light.setAlphaF(0.65f);
    band.setColorAt(0, clear);
    band.setColorAt(0.5, light);
    band.setColorAt(1, clear);
    painter.setPen(QPen(QBrush(band), 1));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
