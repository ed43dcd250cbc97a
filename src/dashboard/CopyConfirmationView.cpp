/*
 * Lays out, animates and paints the pill from one set of content. Painting, the placing of the
 * button and the public rectangles take their positions from geometryFor(), and heightForWidth()
 * makes the same deductions so that the height it asks for fits the wrapped text. Showing the
 * widget, or setting a new presentation id while it is visible, builds a plan that runFrom() walks
 * through. The steps change m_scale and m_shimmer, which paintEvent() reads.
 */
#include "dashboard/CopyConfirmationView.h"

#include "dashboard/FeedbackCapsuleReveal.h"
#include "platform/system/MonotonicClock.h"
#include "ui/ButtonPressTracker.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/SpringTiming.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace {

using Step = CopyConfirmationPresentation::Step;

// The Undo button takes the clicks, the keyboard focus and the accessible name; the pill paints
// its label so that the pill's pulse, mask and fade apply to it as well.
class UndoButton : public PressFeedbackButton {
public:
    using PressFeedbackButton::PressFeedbackButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

const ShapeSurfaceShadowStyle &pillStyle() {
    // Built on first use and shared by all pills; the colour scheme is handed over at each paint.
    static const ShapeSurfaceShadowStyle style(SurfaceShape::capsule(), ThemePalette::surfaceOutline(), true);
    return style;
}

QMargins outsets() {
    return ShapeSurfaceShadowStyle::outsets(true);
}

// Measuring and both drawings of the message share these flags, so the lines break at the same
// places and the highlight falls on the glyphs.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

CopyConfirmationView::CopyConfirmationView(QWidget *parent, MonotonicClock *clock)
    : QWidget(parent)
    , m_clock(clock ? clock : &MonotonicClock::system())
    , m_undo(new UndoButton(QStringLiteral("Undo"), this))
    , m_scaleAnimation(new QVariantAnimation(this))
    , m_shimmerAnimation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_textFont = font();
    m_textFont.setPixelSize(textPixelSize);
    m_textFont.setWeight(QFont::Medium);
    m_undo->setFont(m_textFont);
    m_undo->setAccessibleName(QStringLiteral("Undo"));
    m_undo->hide();
    PointingCursorModifier::apply(m_undo);
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (m_content.onUndo)
            m_content.onUndo();
    });
    // The label is painted by the pill and not by the button, so a change of the press feedback
    // has to repaint the pill.
    connect(&m_undo->pressTracker().feedback(), &ButtonPressFeedbackModifier::changed, this,
            qOverload<>(&QWidget::update));

    m_scaleAnimation->setEasingCurve(SpringTiming::curve());
    m_scaleAnimation->setDuration(int(SpringTiming::duration.count()));
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });
    m_shimmerAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_shimmerAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shimmer = value.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

CopyConfirmationView::~CopyConfirmationView() {
    if (m_sleep)
        m_sleep->cancel();
}

void CopyConfirmationView::setContent(const Content &content) {
    // Compared before m_content is replaced. With an equal id the running presentation goes on,
    // even if the text or the undo action changed.
    const bool restart = content.presentationID != m_content.presentationID;
    m_content = content;
    m_undo->setVisible(bool(m_content.onUndo));
    setAccessibleName(m_content.message);
    updateGeometry();
    // New content can leave the size as it is, and then Qt sends no resize event, so the button is
    // placed by a direct call. The handler ignores its argument, which allows the null.
    resizeEvent(nullptr);
    update();
    // While the pill is hidden nothing starts; showEvent() does it with the content set by then.
    if (restart && isVisible())
        restartPresentation();
}

void CopyConfirmationView::setRevealProgress(qreal progress) {
    m_revealProgress = progress;
    update();
}

void CopyConfirmationView::setPillOpacity(qreal opacity) {
    m_pillOpacity = opacity;
    update();
}

bool CopyConfirmationView::isSweepShown() const {
    return CopyConfirmationPresentation::showsSweep(m_content.isError,
                                                    ThemeEnvironment::shared().reduceMotion());
}

QAbstractButton *CopyConfirmationView::undoButton() const {
    return m_undo;
}

qreal CopyConfirmationView::undoWidth() const {
    // Includes the gap before the word: an advance of 30 gives 38. Callers subtract or add one
    // more `spacing` between the message and the button.
    return m_content.onUndo ? spacing + QFontMetricsF(m_textFont).horizontalAdvance(m_undo->text()) : 0;
}

qreal CopyConfirmationView::textHeightFor(qreal width) const {
    const QFontMetricsF metrics(m_textFont);
    // An empty message still takes the height of one line.
    if (m_content.message.isEmpty())
        return metrics.height();
    // The very large height lets the message wrap into as many lines as it needs, and a width of
    // at least 1 keeps the rectangle valid. Rounding up leaves room for a fractional last line.
    return std::ceil(
        metrics.boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), textFlags, m_content.message)
            .height());
}

CopyConfirmationView::Geometry CopyConfirmationView::geometryFor(const QSizeF &size) const {
    Geometry g;
    g.pill = QRectF(QPointF(0, 0), size).marginsRemoved(outsets().toMarginsF());
    const QRectF inner =
        g.pill.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    // The left edge of whatever comes next: the padding, or the space after the icon for an error.
    qreal x = inner.left();
    if (m_content.isError) {
        g.icon = QRectF(x, inner.center().y() - iconSide / 2.0, iconSide, iconSide);
        x += iconSide + spacing;
    }
    const qreal undo = undoWidth();
    // With 200 between the paddings, no icon and an undo width of 38, the text gets 200 - 38 - 8 =
    // 154.
    const qreal textRight = inner.right() - (undo > 0 ? undo + spacing : 0);
    const qreal textWidth = std::max<qreal>(textRight - x, 1);
    // In a widget lower than the message needs, the text rectangle is held to the inner height and
    // stays centred.
    const qreal textHeight = std::min(textHeightFor(textWidth), inner.height());
    g.text = QRectF(x, inner.center().y() - textHeight / 2, textWidth, textHeight);
    if (undo > 0) {
        const qreal height = QFontMetricsF(m_textFont).height();
        // The button's own leading padding belongs to it, so a click just left of the word counts.
        g.undo = QRectF(inner.right() - undo, inner.center().y() - height / 2, undo, height);
    }
    return g;
}

QRectF CopyConfirmationView::pillRect() const {
    return geometryFor(size()).pill;
}

QRectF CopyConfirmationView::textRect() const {
    return geometryFor(size()).text;
}

int CopyConfirmationView::heightForWidth(int width) const {
    const QMargins margins = outsets();
    // These deductions must stay in step with geometryFor(). One missing here would measure the
    // text too wide and ask for too little height.
    qreal textWidth = width - margins.left() - margins.right() - 2 * horizontalPadding;
    if (m_content.isError)
        textWidth -= iconSide + spacing;
    if (m_content.onUndo)
        textWidth -= undoWidth() + spacing;
    // The tallest of message, icon and button label decides the height.
    qreal content = textHeightFor(std::max<qreal>(textWidth, 1));
    if (m_content.isError)
        content = std::max<qreal>(content, iconSide);
    if (m_content.onUndo)
        content = std::max(content, QFontMetricsF(m_textFont).height());
    return int(std::ceil(content + 2 * verticalPadding)) + margins.top() + margins.bottom();
}

QSize CopyConfirmationView::sizeHint() const {
    // The message on one line: the pill is only as wide as its text unless the space is narrower.
    const QMargins margins = outsets();
    // Rounded up, because a width just a fraction below the advance would wrap the last word.
    qreal width =
        2 * horizontalPadding + std::ceil(QFontMetricsF(m_textFont).horizontalAdvance(m_content.message));
    if (m_content.isError)
        width += iconSide + spacing;
    if (m_content.onUndo)
        width += undoWidth() + spacing;
    const int total = int(std::ceil(width)) + margins.left() + margins.right();
    return QSize(total, heightForWidth(total));
}

QSize CopyConfirmationView::minimumSizeHint() const {
    const QMargins margins = outsets();
    // Leaves 40 pixels between the paddings for icon, message and button together; the height
    // follows from the wrapping at that width.
    const int width = margins.left() + margins.right() + 2 * horizontalPadding + 40;
    return QSize(width, heightForWidth(width));
}

void CopyConfirmationView::resizeEvent(QResizeEvent *) {
    const Geometry g = geometryFor(size());
    // Without an undo action g.undo is empty and the hidden button keeps its former place.
    // toAlignedRect() grows the rectangle outwards to whole pixels, so no part of the label loses
    // its click area.
    if (m_content.onUndo)
        m_undo->setGeometry(g.undo.toAlignedRect());
}

void CopyConfirmationView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    restartPresentation();
}

void CopyConfirmationView::hideEvent(QHideEvent *event) {
    stopPresentation();
    QWidget::hideEvent(event);
}

void CopyConfirmationView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        // Only the family follows the widget's font; pixel size and weight stay as the constructor
        // set them.
        m_textFont.setFamily(font().family());
        m_undo->setFont(m_textFont);
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

// Drops the wait and the plan only: an animation already running goes on until it ends or a later
// step stops it. The cancel comes before the reset because letting go of the handle leaves the
// call scheduled.
void CopyConfirmationView::stopPresentation() {
    if (m_sleep)
        m_sleep->cancel();
    m_sleep.reset();
    m_plan.clear();
}

void CopyConfirmationView::restartPresentation() {
    stopPresentation();
    // The plan is fixed by the setting as it is now. A change during the presentation shows in
    // painting, which asks for the setting again each time.
    m_reduceMotionAtStart = ThemeEnvironment::shared().reduceMotion();
    m_plan =
        CopyConfirmationPresentation::plan(m_content.isRepeated, m_content.isError, m_reduceMotionAtStart);
    runFrom(0);
}

// Runs the steps until a sleep, which schedules a call for the step after it and returns, so the
// event loop stays free. For a new message steps 0 and 1 settle the scale and rewind the sweep,
// step 2 sleeps, and 340 ms later the callback enters with index 3 and starts the sweep.
void CopyConfirmationView::runFrom(qsizetype index) {
    for (; index < m_plan.size(); ++index) {
        const Step step = m_plan.at(index);
        switch (step.kind) {
        case Step::Kind::springScaleTo:
            // Stopping first and starting from the scale reached so far keeps an interrupted pulse
            // from jumping. At the target already, no animation is started.
            m_scaleAnimation->stop();
            if (m_scale != step.value) {
                m_scaleAnimation->setStartValue(m_scale);
                m_scaleAnimation->setEndValue(step.value);
                m_scaleAnimation->start();
            }
            break;
        case Step::Kind::setShimmer:
            // A sweep still running would overwrite the new position with its next value.
            m_shimmerAnimation->stop();
            m_shimmer = step.value;
            update();
            break;
        case Step::Kind::sleep: {
            // The view does not own the clock, so the callback checks that the view still exists.
            QPointer<CopyConfirmationView> self(this);
            const qsizetype next = index + 1;
            m_sleep = m_clock->callAfter(step.duration, [self, next] {
                if (self)
                    self->runFrom(next);
            });
            return;
        }
        case Step::Kind::linearShimmerTo:
            m_shimmerAnimation->stop();
            // Starts at 0 in practice, since a plan with a sweep has a setShimmer step before it.
            m_shimmerAnimation->setStartValue(m_shimmer);
            m_shimmerAnimation->setEndValue(step.value);
            m_shimmerAnimation->setDuration(int(step.duration.count()));
            m_shimmerAnimation->start();
            break;
        }
    }
    // Reached when no sleep is left to wait for, so a handle still held here belongs to a call
    // that has already fired.
    m_sleep.reset();
}

void CopyConfirmationView::paintSweep(QPainter &painter, const QRectF &textRect, const QColor &color) {
    // At 0 and 1 the band lies beside the text, so no layer is built before or after a sweep.
    if (!isSweepShown() || m_shimmer <= 0 || m_shimmer >= 1 || textRect.isEmpty())
        return;
    // The layer is sized in device pixels and painted in logical ones: at ratio 2, text of 100 by
    // 16 gets an image of 200 by 32.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (textRect.size() * ratio).toSize().expandedTo(QSize(1, 1));
    // A separate image is needed because the masking below would also act on the pill if it were
    // done on the widget's own painter.
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Lives only in this block, so it has let go of the image before drawImage() reads it.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), textRect.size());
        const QRectF band = CopyConfirmationPresentation::sweepBand(local, m_shimmer);
        QLinearGradient gradient(band.topLeft(), band.topRight());
        QColor highlight(Qt::white);
        highlight.setAlphaF(0.7);
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, highlight);
        gradient.setColorAt(1, Qt::transparent);
        p.fillRect(band, gradient);
        // Only the glyphs keep the highlight.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.setFont(m_textFont);
        // The mask counts only the alpha of the glyphs. rgb() is opaque, so a translucent text
        // colour does not weaken the highlight.
        p.setPen(color.rgb());
        p.drawText(local, textFlags, m_content.message);
    }
    painter.drawImage(textRect.topLeft(), layer);
}

void CopyConfirmationView::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const bool reduceMotion = ThemeEnvironment::shared().reduceMotion();
    const Geometry g = geometryFor(size());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_pillOpacity);
    const qreal scale = CopyConfirmationPresentation::displayedScale(m_scale, reduceMotion);
    // Set before the clip below, so that the reveal mask scales together with the pill.
    painter.setTransform(ButtonPressFeedbackModifier::transform(g.pill, scale));
    if (FeedbackCapsuleReveal::clamped(m_revealProgress) < 1) {
        QPainterPath mask = FeedbackCapsuleReveal::maskPath(g.pill.size(), m_revealProgress);
        painter.setClipPath(mask.translated(g.pill.topLeft()));
    }

    const ShapeSurfaceShadowStyle &style = pillStyle();
    style.paintShadows(painter, g.pill, scheme);
    const QPainterPath pill = style.shape().path(g.pill);
    for (const QColor &fill :
         CopyConfirmationPresentation::fills(scheme, ThemeEnvironment::shared().reduceTransparency()))
        painter.fillPath(pill, fill);
    style.paintOutline(painter, g.pill, scheme);

    painter.save();
    // Intersecting keeps a reveal mask set above in force; replacing the clip would lift it.
    painter.setClipPath(pill, Qt::IntersectClip);
    // setOpacity() replaces the former value, so the pill's own opacity is multiplied in again:
    // 0.5 for the pill and 0.5 for the content paint at 0.25.
    painter.setOpacity(m_pillOpacity * FeedbackCapsuleReveal::contentOpacity(m_revealProgress));
    const QColor textColor = ThemePalette::primaryText().resolved(scheme);
    if (m_content.isError)
        TintedGlyph::paint(painter, g.icon, QStringLiteral("exclamationmark.circle.fill"),
                           ThemePalette::red().resolved(scheme));
    painter.setFont(m_textFont);
    painter.setPen(textColor);
    painter.drawText(g.text, textFlags, m_content.message);
    paintSweep(painter, g.text, textColor);
    if (m_content.onUndo) {
        const QRectF label = g.undo.adjusted(spacing, 0, 0, 0);
        // Combined with the pill's transform, so the press feedback acts on top of the pulse. The
        // label leaves out the leading gap, which belongs to the click area only.
        painter.setTransform(m_undo->pressTracker().feedback().transform(label), true);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_undo->text());
    }
    painter.restore();
}
