#pragma once

#include "dashboard/CopyConfirmationPresentation.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DelayedCall;
class MonotonicClock;
class PressFeedbackButton;
class QAbstractButton;
class QVariantAnimation;

// The dashboard's feedback pill: a red warning sign for errors, the message (wrapped, never cut)
// and, when given an undo action, an "Undo" button. The pill is frosted (solid with reduced
// transparency), outlined and shadowed. A new message that is not an error gets a highlight sweep
// over its letters a moment after it shows; a repeated message pulses the pill once instead. With
// reduced motion nothing moves. Everything is painted by the pill itself, so the pulse, the reveal
// mask and the content fade apply to all of it; the Undo button is a real child that takes the
// clicks and is what assistive technologies announce.
class CopyConfirmationView : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString message;
        bool isError = false;
        std::function<void()> onUndo; // none: no Undo button
        std::optional<QUuid> presentationID;
        bool isRepeated = false;
    };

    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 12;
    static constexpr int spacing = 8;
    static constexpr int iconSide = 16;
    static constexpr int textPixelSize = 13;

    explicit CopyConfirmationView(QWidget *parent = nullptr, MonotonicClock *clock = nullptr);
    ~CopyConfirmationView() override;

    const Content &content() const { return m_content; }
    // A new presentation id restarts the presentation (sweep or pulse) while the pill is shown.
    void setContent(const Content &content);

    // The reveal's progress (1 when no reveal is running) and the opacity of the whole pill.
    qreal revealProgress() const { return m_revealProgress; }
    void setRevealProgress(qreal progress);
    qreal pillOpacity() const { return m_pillOpacity; }
    void setPillOpacity(qreal opacity);

    qreal shimmerProgress() const { return m_shimmer; }
    qreal repeatScale() const { return m_scale; }
    // Whether the highlight is laid over the text now.
    bool isSweepShown() const;

    QAbstractButton *undoButton() const;
    // Where the pill lies (the rest of the widget holds its outline and shadow) and the text in it.
    QRectF pillRect() const;
    QRectF textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry {
        QRectF pill, icon, text, undo;
    };
    Geometry geometryFor(const QSizeF &size) const;
    qreal undoWidth() const;
    qreal textHeightFor(qreal width) const;
    void restartPresentation();
    void stopPresentation();
    void runFrom(qsizetype index);
    void paintSweep(QPainter &painter, const QRectF &textRect, const QColor &color);

    MonotonicClock *m_clock;
    Content m_content;
    QFont m_textFont;
    PressFeedbackButton *m_undo;
    qreal m_revealProgress = 1;
    qreal m_pillOpacity = 1;
    qreal m_shimmer = 0;
    qreal m_scale = 1;
    bool m_reduceMotionAtStart = false;
    QList<CopyConfirmationPresentation::Step> m_plan;
    std::shared_ptr<DelayedCall> m_sleep;
    QVariantAnimation *m_scaleAnimation;
    QVariantAnimation *m_shimmerAnimation;
};
