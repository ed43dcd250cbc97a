/*
 * Paints a pill-shaped button and runs two animations on it: a background opacity that follows
 * hover and press, and a band of light that crosses the title. Pointer, press and enabled changes
 * lead to refreshOpacity(); show, hide, activation and reduced-motion changes lead to
 * refreshAnimating(), which starts or stops m_sweep. The sweep calls back into applySweep(), which
 * drives m_highlight from 0 to 1. Both animations only request repaints, and paintEvent() reads
 * their current values.
 */
#include "dashboard/DashboardUpdateButton.h"

#include "dashboard/DashboardUpdateButtonBody.h"
#include "dashboard/UpdateShimmerSweep.h"
#include "platform/system/MonotonicClock.h"
#include "ui/ButtonPressTracker.h"
#include "ui/FeedbackAnimation.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

using Body = DashboardUpdateButtonBody;

// The opacity, press and highlight helpers are children of the button, so Qt deletes them. m_sweep
// is a plain member and goes before them, while the m_highlight its callback uses still exists.
DashboardUpdateButton::DashboardUpdateButton(AvailableAppUpdate update, std::function<void()> action,
                                             QWidget *parent, MonotonicClock *clock)
    : QAbstractButton(parent)
    , m_action(std::move(action))
    , m_opacity(new FeedbackAnimation(1.0, this))
    , m_press(new ButtonPressTracker(this))
    , m_highlight(new QVariantAnimation(this)) {
    setText(Body::title());
    setProperty(PressFeedbackPrimitiveButtonStyle::ownFeedbackProperty, true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont titleFont = font();
    titleFont.setPixelSize(Body::titlePixelSize);
    titleFont.setWeight(QFont::Medium);
    setFont(titleFont);
    setAccessibleName(Body::accessibilityLabel());
    setUpdate(update);
    PointingCursorModifier::apply(this);

    m_highlight->setStartValue(0.0);
    m_highlight->setEndValue(1.0);
    m_highlight->setDuration(int(UpdateShimmerSweep::sweepDuration.count()));
    m_highlight->setEasingCurve(QEasingCurve::Linear);
    connect(m_highlight, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Created only once m_highlight has its range and duration, because the callback drives that
    // animation. A null clock selects the system clock.
    m_sweep = std::make_unique<UpdateShimmerSweep>(
        clock ? *clock : MonotonicClock::system(),
        [this](bool sweeping, bool animated) { applySweep(sweeping, animated); });

    connect(m_opacity, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, &DashboardUpdateButton::refreshOpacity);
    connect(this, &QAbstractButton::released, this, &DashboardUpdateButton::refreshOpacity);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(&ThemeEnvironment::shared(), &ThemeEnvironment::reduceMotionChanged, this,
            &DashboardUpdateButton::refreshAnimating);
    // The resting state is the baseline that the first refreshOpacity() compares with.
    m_lastHoverState = {false, false, false, isEnabled()};
}

// Defined here because the header only forward-declares UpdateShimmerSweep, and unique_ptr needs
// the complete type to delete it.
DashboardUpdateButton::~DashboardUpdateButton() = default;

void DashboardUpdateButton::setUpdate(const AvailableAppUpdate &update) {
    m_update = update;
    const QString help = Body::helpText(update);
    setToolTip(help);
    // Qt has no accessibility value for a button: the description carries it before the hint.
    setAccessibleDescription(help + QStringLiteral(". ") + Body::accessibilityHint());
}

qreal DashboardUpdateButton::highlightProgress() const {
    return m_highlight->currentValue().toReal();
}

qreal DashboardUpdateButton::backgroundOpacity() const {
    return m_opacity->value().toReal();
}

// Centres the text's natural size in the button: a 50 by 18 title in an 80 by 34 pill starts at
// (15, 8). Text and highlight both use this rectangle, which keeps them aligned.
QRectF DashboardUpdateButton::titleRect() const {
    const QFontMetricsF metrics(font());
    const qreal width = metrics.horizontalAdvance(text());
    const qreal height = metrics.height();
    const QPointF center = QRectF(rect()).center();
    return QRectF(center.x() - width / 2, center.y() - height / 2, width, height);
}

// Text sizes are rounded up before the padding is added: a width of 47.3 gives 48 + 24 = 72. A
// text height of 17 gives 33, which the minimum raises to 34.
QSize DashboardUpdateButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = std::ceil(metrics.horizontalAdvance(text())) + 2 * Body::horizontalPadding;
    const qreal height =
        std::max(std::ceil(metrics.height()) + 2 * Body::verticalPadding, Body::minimumHeight);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// Clicks in the cut-off corners do not count. The half-pixel shift tests a pixel's centre: (0, 0)
// becomes (0.5, 0.5), about 10.6 from the corner's centre at (8, 8) and so outside the radius of
// 8.
bool DashboardUpdateButton::hitButton(const QPoint &pos) const {
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), Body::cornerRadius, Body::cornerRadius);
    return pill.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// The transition depends on both the old and the new state, so m_lastHoverState is replaced only
// after it has been computed. Dragging a held press off the pill also arrives here, since Qt then
// emits released.
void DashboardUpdateButton::refreshOpacity() {
    const ButtonHoverFeedbackModifier::State state{m_hovered, isDown(), false, isEnabled()};
    const auto transition = ButtonHoverFeedbackModifier::transition(
        m_lastHoverState, state, ThemeEnvironment::shared().reduceMotion());
    m_lastHoverState = state;
    m_opacity->animateTo(Body::backgroundOpacity(isDown(), m_hovered), transition);
    update();
}

void DashboardUpdateButton::refreshAnimating() {
    const bool animating = isVisible() && UpdateShimmerSweep::isAnimating(
                                              ThemeEnvironment::shared().reduceMotion(), isActiveWindow());
    // One activation can arrive through both event() and changeEvent(); the second call stops here
    // instead of starting the sweep over. If the sweep should run but does not, the call goes on
    // and restarts it.
    if (animating == m_animating && (m_sweep->isRunning() || !animating))
        return;
    m_animating = animating;
    if (!animating)
        m_highlight->stop();
    m_sweep->restart(animating);
    update();
}

void DashboardUpdateButton::applySweep(bool isSweeping, bool animated) {
    m_sweeping = isSweeping;
    // stop() keeps the current time, but start() on a stopped animation rewinds to 0, so each
    // animated sweep crosses the whole word.
    m_highlight->stop();
    if (isSweeping && animated) {
        m_highlight->start();
    } else {
        // Jumps without an animation: set the value through a zero-length run.
        m_highlight->setCurrentTime(isSweeping ? m_highlight->duration() : 0);
    }
    update();
}

void DashboardUpdateButton::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF pillRect = QRectF(rect());
    // Set before any drawing so that pill, title and highlight move together under the press
    // feedback.
    painter.setTransform(m_press->feedback().transform(pillRect));

    QPainterPath pill;
    pill.addRoundedRect(pillRect, Body::cornerRadius, Body::cornerRadius);
    QColor background = ThemePalette::primaryText().resolved(scheme);
    // Multiplying keeps any transparency the theme colour already has.
    background.setAlphaF(background.alphaF() * backgroundOpacity());
    painter.fillPath(pill, background);

    const QRectF title = titleRect();
    painter.setFont(font());
    painter.setPen(ThemePalette::panelBackground().resolved(scheme));
    painter.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, text());

    if (!m_animating)
        return;
    // The highlight shows only inside the letters.
    QPainterPath letters;
    const QFontMetricsF metrics(font());
    // addText() expects the baseline, not the top of the line, hence the added ascent; without it
    // the clip would sit above the drawn letters.
    letters.addText(QPointF(title.left(), title.top() + metrics.ascent()), font(), text());
    const QRectF band = Body::highlightRect(title, highlightProgress());
    QLinearGradient gradient(band.topLeft(), band.topRight());
    const QColor highlight = ThemePalette::updateShimmerHighlight().resolved(scheme);
    // The edges keep the highlight's RGB and drop only its alpha, so the band fades out on both
    // sides of its bright middle.
    QColor edge = highlight;
    edge.setAlpha(0);
    gradient.setColorAt(0, edge);
    gradient.setColorAt(0.5, highlight);
    gradient.setColorAt(1, edge);
    painter.save();
    painter.setClipPath(letters);
    painter.setClipRect(title, Qt::IntersectClip);
    painter.fillRect(band, gradient);
    painter.restore();
}

void DashboardUpdateButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    refreshOpacity();
    QAbstractButton::enterEvent(event);
}

void DashboardUpdateButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    refreshOpacity();
    QAbstractButton::leaveEvent(event);
}

bool DashboardUpdateButton::event(QEvent *event) {
    // Every widget of a window hears when the window gains or loses the activation.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        refreshAnimating();
    return QAbstractButton::event(event);
}

void DashboardUpdateButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::ActivationChange)
        refreshAnimating();
    if (event->type() == QEvent::EnabledChange)
        refreshOpacity();
    // sizeHint() measures the title in the current font, so the layout has to ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void DashboardUpdateButton::showEvent(QShowEvent *event) {
    QAbstractButton::showEvent(event);
    refreshAnimating();
}

// After hide(), isVisible() is already false here, so the refresh ends the sweep.
void DashboardUpdateButton::hideEvent(QHideEvent *event) {
    QAbstractButton::hideEvent(event);
    refreshAnimating();
}
