#pragma once

#include "shell/AvailableAppUpdate.h"
#include "ui/ButtonHoverFeedbackModifier.h"

#include <QAbstractButton>

#include <functional>
#include <memory>

class ButtonPressTracker;
class FeedbackAnimation;
class MonotonicClock;
class QVariantAnimation;
class UpdateShimmerSweep;

// The pill of the dashboard's top bar that offers a found update: "Update" with a light highlight
// sweeping across the letters every few seconds while the window is active (never with reduced
// motion), the version and build on offer in its tooltip. A click runs the action it was given;
// the button never looks at the update service itself.
class DashboardUpdateButton : public QAbstractButton {
    Q_OBJECT
public:
    DashboardUpdateButton(AvailableAppUpdate update, std::function<void()> action, QWidget *parent = nullptr,
                          MonotonicClock *clock = nullptr);
    ~DashboardUpdateButton() override;

    const AvailableAppUpdate &update() const { return m_update; }
    void setUpdate(const AvailableAppUpdate &update);

    bool isHovered() const { return m_hovered; }
    // Whether the highlight is drawn now, and how far across the word it is (0 to 1).
    bool isAnimating() const { return m_animating; }
    qreal highlightProgress() const;
    bool isSweeping() const { return m_sweeping; }
    qreal backgroundOpacity() const;
    // Where the title is drawn.
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void refreshAnimating();
    void applySweep(bool isSweeping, bool animated);
    void refreshOpacity();

    AvailableAppUpdate m_update;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_animating = false;
    bool m_sweeping = false;
    ButtonHoverFeedbackModifier::State m_lastHoverState;
    FeedbackAnimation *m_opacity;
    ButtonPressTracker *m_press;
    QVariantAnimation *m_highlight;
    std::unique_ptr<UpdateShimmerSweep> m_sweep;
};
