/*
 * Two pill widgets are placed by relayout(), which reads the state the setters and animations
 * change: the deleted count, whether a message is wanted, m_offset and m_lift. A setter fills a
 * pill's content first, because the content decides its size, and then starts or retargets
 * animations whose steps call relayout() again. Entering and leaving share runTransition(), which
 * starts from the values currently on screen, so a change of mind midway does not jump. The region
 * relayout() collects also decides the mask and whether the overlay is shown at all.
 */
#include "dashboard/DashboardFeedbackOverlay.h"

#include "dashboard/CopyConfirmationView.h"
#include "dashboard/DashboardMessages.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/SpringTiming.h"
#include "ui/ThemeEnvironment.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QRegion>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The pills' outline and shadow lie in the margins of their widgets; the insets are the pills'.
QMargins pillOutsets() {
    return ShapeSurfaceShadowStyle::outsets(true);
}

// Takes the margins off a widget's height. The lift is measured between visible pills, so using
// the widget's height would widen the gap by the shadow.
int pillHeight(const QSize &widgetSize) {
    return widgetSize.height() - pillOutsets().top() - pillOutsets().bottom();
}

// One track of the message pill's transition: a pause, then the value moving along its curve.
QAbstractAnimation *track(QObject *owner, const FeedbackCapsuleReveal::Track &spec, qreal from, qreal to,
                          std::function<void(qreal)> apply) {
    // The animation ends up owned by the sequence it is added to. The group passed as owner is
    // also the connection's context, so the apply callback cannot outlive the transition it
    // belongs to.
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(int(FeedbackCapsuleReveal::duration(spec.curve).count()));
    animation->setEasingCurve(FeedbackCapsuleReveal::easing(spec.curve));
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply](const QVariant &value) { apply(value.toReal()); });
    auto *sequence = new QSequentialAnimationGroup(owner);
    if (spec.delay.count() > 0)
        sequence->addPause(int(spec.delay.count()));
    sequence->addAnimation(animation);
    return sequence;
}

} // namespace

DashboardFeedbackOverlay::DashboardFeedbackOverlay(QWidget *parent, MonotonicClock *clock)
    : QWidget(parent)
    , m_deleted(new CopyConfirmationView(this, clock))
    , m_feedback(new CopyConfirmationView(this, clock))
    , m_liftAnimation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_deleted->hide();
    m_feedback->hide();
    connect(m_liftAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_lift = value.toReal();
        relayout();
    });
    // Without the filter, a parent that grows would leave the overlay at its old size, with the
    // pills no longer at the bottom.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    relayout();
}

bool DashboardFeedbackOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Keeps the pills above sibling widgets after the resize. The event is then passed on,
        // since the parent still has to handle it.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardFeedbackOverlay::resizeEvent(QResizeEvent *) {
    relayout();
}

bool DashboardFeedbackOverlay::isTransitioning() const {
    return m_transition && m_transition->state() == QAbstractAnimation::Running;
}

void DashboardFeedbackOverlay::setDeletedCount(qsizetype count) {
    // A negative count is treated as 0, which takes the hiding branch of refreshDeleted().
    m_deletedCount = std::max<qsizetype>(count, 0);
    refreshDeleted();
}

void DashboardFeedbackOverlay::setOnUndo(std::function<void()> onUndo) {
    m_onUndo = std::move(onUndo);
    refreshDeleted();
}

void DashboardFeedbackOverlay::refreshDeleted() {
    if (m_deletedCount == 0) {
        m_deleted->hide();
        relayout();
        return;
    }
    CopyConfirmationView::Content content;
    content.message = DashboardMessages::counted(m_deletedCount, QStringLiteral("deleted"));
    // The handler is looked up when Undo is pressed, not when the content is built, so an empty
    // m_onUndo makes the press do nothing.
    content.onUndo = [this] {
        if (m_onUndo)
            m_onUndo();
    };
    m_deleted->setContent(content);
    relayout();
    m_deleted->show();
}

// A first message runs the entrance, while one that replaces a wanted message changes the content
// in place and moves only the upper pill. With no message the pill's content is left alone, so the
// old text stays readable while it goes out.
void DashboardFeedbackOverlay::setMessage(const std::optional<Message> &message) {
    m_message = message;
    if (message) {
        CopyConfirmationView::Content content;
        content.message = message->text;
        content.isError = message->isError;
        content.presentationID = message->presentationID;
        content.isRepeated = message->isRepeated;
        m_feedback->setContent(content);
        // Tests the wish, not the pill's visibility: a pill that is still on its way out is
        // visible but must go through showFeedback() to be turned round.
        if (!m_feedbackWanted)
            showFeedback();
        else
            animateLift(pillHeight(capsuleSize(m_feedback)) + rowSpacing);
        relayout();
    } else if (m_feedbackWanted) {
        hideFeedback();
    }
}

QSize DashboardFeedbackOverlay::capsuleSize(CopyConfirmationView *capsule) const {
    // The outsets are added back so that the inset applies to the visible pill. In an overlay 500
    // wide the pill may take 500 - 48 = 452, and its widget that plus the side margins. The
    // minimum hint wins in a very narrow overlay, where the pill then exceeds its insets.
    const int available = std::max(width() - 2 * sideInset + pillOutsets().left() + pillOutsets().right(),
                                   capsule->minimumSizeHint().width());
    const int capsuleWidth = std::min(capsule->sizeHint().width(), available);
    return QSize(capsuleWidth, capsule->heightForWidth(capsuleWidth));
}

void DashboardFeedbackOverlay::animateLift(qreal target) {
    m_liftAnimation->stop();
    const bool reduceMotion = ThemeEnvironment::shared().reduceMotion();
    // Starts from the present lift, so a retarget halfway continues from where the upper pill
    // stands.
    m_liftAnimation->setStartValue(m_lift);
    m_liftAnimation->setEndValue(target);
    m_liftAnimation->setDuration(reduceMotion ? 200 : int(SpringTiming::duration.count()));
    m_liftAnimation->setEasingCurve(reduceMotion ? QEasingCurve(QEasingCurve::OutQuad)
                                                 : SpringTiming::curve());
    if (m_lift == target)
        return;
    m_liftAnimation->start();
}

void DashboardFeedbackOverlay::showFeedback() {
    // Set before relayout(), which gives a still hidden pill its geometry only when it is wanted.
    // The pill is shown after that, already in its starting place.
    m_feedbackWanted = true;
    if (!isTransitioning()) {
        // Starts from the hidden state; a pill still on its way out turns round where it is.
        m_offset = FeedbackCapsuleReveal::hiddenOffset;
        m_feedback->setRevealProgress(0);
        m_feedback->setPillOpacity(0);
    }
    const QSize size = capsuleSize(m_feedback);
    animateLift(pillHeight(size) + rowSpacing);
    relayout();
    m_feedback->show();
    runTransition(FeedbackCapsuleReveal::insertion(), true);
}

void DashboardFeedbackOverlay::hideFeedback() {
    // The pill stays shown while it leaves; the finished handler of the transition hides it.
    m_feedbackWanted = false;
    animateLift(0);
    runTransition(FeedbackCapsuleReveal::removal(), false);
}

void DashboardFeedbackOverlay::runTransition(const FeedbackCapsuleReveal::Transition &transition,
                                             bool entering) {
    if (m_transition) {
        // Stopping midway does not emit finished, so an interrupted exit cannot hide the pill that
        // is now entering.
        m_transition->stop();
        m_transition->deleteLater();
        m_transition = nullptr;
    }
    auto *group = new QParallelAnimationGroup(this);
    const qreal target = entering ? 1.0 : 0.0;
    if (ThemeEnvironment::shared().reduceMotion()) {
        // Only a fade: no mask, no rise.
        m_feedback->setRevealProgress(1);
        m_offset = 0;
        const FeedbackCapsuleReveal::Track fade{FeedbackCapsuleReveal::Track::Curve::feedback,
                                                std::chrono::milliseconds(0)};
        group->addAnimation(track(group, fade, m_feedback->pillOpacity(), target,
                                  [this](qreal v) { m_feedback->setPillOpacity(v); }));
    } else {
        group->addAnimation(track(group, transition.reveal, m_feedback->revealProgress(), target,
                                  [this](qreal v) { m_feedback->setRevealProgress(v); }));
        // The offset is a position and needs relayout() at each step, which moves the mask along
        // with the pill. The reveal and the opacity are set on the pill itself.
        group->addAnimation(track(group, transition.offset, m_offset,
                                  entering ? 0.0 : FeedbackCapsuleReveal::hiddenOffset, [this](qreal v) {
                                      m_offset = v;
                                      relayout();
                                  }));
        group->addAnimation(track(group, transition.opacity, m_feedback->pillOpacity(), target,
                                  [this](qreal v) { m_feedback->setPillOpacity(v); }));
    }
    connect(group, &QAbstractAnimation::finished, this, [this, entering] {
        // Hides only after an exit that is still wanted. The relayout() that follows drops the
        // pill from the mask and hides the overlay if nothing else is up.
        if (!entering && !m_feedbackWanted)
            m_feedback->hide();
        relayout();
    });
    m_transition = group;
    group->start();
}

void DashboardFeedbackOverlay::relayout() {
    QRegion region;
    // The bottom edge for the widgets, not the pills: the shadow margin reaches below the line so
    // that the visible pill ends exactly bottomInset above the overlay's edge.
    const int bottom = height() - bottomInset + pillOutsets().bottom();
    if (!m_feedback->isHidden() || m_feedbackWanted) {
        const QSize size = capsuleSize(m_feedback);
        const int y = bottom - size.height() + int(std::lround(m_offset));
        m_feedback->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
        region += m_feedback->geometry();
    }
    if (m_deletedCount > 0) {
        const QSize size = capsuleSize(m_deleted);
        // With a feedback pill 40 high the lift settles at 40 + 8 = 48, which leaves the row
        // spacing between the two pills.
        const int y = bottom - int(std::lround(m_lift)) - size.height();
        m_deleted->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
        region += m_deleted->geometry();
    }
    // Clicks anywhere else go to the window beneath. An empty mask would mean "no mask".
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    // With no pill the overlay is hidden, so even the one-pixel mask takes no clicks.
    setVisible(!region.isEmpty());
}
