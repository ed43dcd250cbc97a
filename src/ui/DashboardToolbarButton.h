#pragma once

#include "ui/ButtonHoverFeedbackModifier.h"
#include "ui/DashboardToolbarButtonStyle.h"

#include <QAbstractButton>

class ButtonPressTracker;
class FeedbackAnimation;

// A rectangular action button in the toolbar style: its label (icon and text, the icon drawn as a
// glyph in the label colour) on a rounded fill with the surface outline and shadow. The fill fades
// on hover, changes at once on press, the button shrinks while pressed with the mouse and shows
// the pointing hand while enabled.
class DashboardToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal iconTextSpacing = 6;

    explicit DashboardToolbarButton(QWidget *parent = nullptr);
    explicit DashboardToolbarButton(
        const QString &text,
        const DashboardToolbarButtonStyle &style = DashboardToolbarButtonStyle::standard(),
        QWidget *parent = nullptr);

    const DashboardToolbarButtonStyle &buttonStyle() const { return m_style; }
    void setButtonStyle(const DashboardToolbarButtonStyle &style);

    bool isHovered() const { return m_hovered; }
    // What is painted now and where it is heading.
    const FeedbackAnimation &fill() const { return *m_fill; }
    const ButtonPressTracker &pressTracker() const { return *m_press; }
    // The current decisions for this button.
    DashboardToolbarButtonBody::State bodyState() const;
    // Where the rounded rectangle lies (the rest of the widget holds its outline and shadow).
    QRectF surfaceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHovered(bool hovered);
    void refreshFill();
    QColor targetFill() const;

    DashboardToolbarButtonStyle m_style;
    bool m_hovered = false;
    ButtonHoverFeedbackModifier::State m_lastHoverState;
    ColorScheme m_fillScheme = ColorScheme::light;
    FeedbackAnimation *m_fill;
    ButtonPressTracker *m_press;
};
