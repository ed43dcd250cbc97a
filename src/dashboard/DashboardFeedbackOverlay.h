#pragma once

#include "dashboard/FeedbackCapsuleReveal.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class CopyConfirmationView;
class MonotonicClock;
class QAbstractAnimation;
class QVariantAnimation;

// The bottom of the dashboard window: while a deletion can be undone, the deleted-items pill
// ("3 items deleted" with Undo), and below it, while a message is up, the feedback pill. Both are
// centred with 24 on either side, 8 apart, the lower one 24 above the bottom edge. The message pill
// rises and opens as it comes and closes and sinks as it goes (it only fades with reduced
// motion); the pill above moves along. The overlay covers its parent but takes the mouse only on
// the pills.
class DashboardFeedbackOverlay : public QWidget {
    Q_OBJECT
public:
    struct Message {
        QString text;
        bool isError = false;
        QUuid presentationID;
        bool isRepeated = false;
    };

    static constexpr int bottomInset = 24;
    static constexpr int sideInset = 24;
    static constexpr int rowSpacing = 8;

    // Covers the parent and follows its size.
    explicit DashboardFeedbackOverlay(QWidget *parent = nullptr, MonotonicClock *clock = nullptr);

    // The number of deleted items that Undo would bring back; 0 hides the deleted-items pill.
    void setDeletedCount(qsizetype count);
    qsizetype deletedCount() const { return m_deletedCount; }
    void setOnUndo(std::function<void()> onUndo);
    // The message shown, or none.
    void setMessage(const std::optional<Message> &message);
    const std::optional<Message> &message() const { return m_message; }

    CopyConfirmationView *deletedCapsule() const { return m_deleted; }
    CopyConfirmationView *feedbackCapsule() const { return m_feedback; }
    // Whether the message pill is coming or going now.
    bool isTransitioning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshDeleted();
    void showFeedback();
    void hideFeedback();
    void runTransition(const FeedbackCapsuleReveal::Transition &transition, bool entering);
    void animateLift(qreal target);
    QSize capsuleSize(CopyConfirmationView *capsule) const;
    void relayout();

    CopyConfirmationView *m_deleted;
    CopyConfirmationView *m_feedback;
    qsizetype m_deletedCount = 0;
    std::function<void()> m_onUndo;
    std::optional<Message> m_message;
    bool m_feedbackWanted = false;
    qreal m_offset = 0; // how far below its place the message pill is drawn
    qreal m_lift = 0;   // how far the deleted-items pill stands above the bottom row
    QAbstractAnimation *m_transition = nullptr;
    QVariantAnimation *m_liftAnimation;
};
