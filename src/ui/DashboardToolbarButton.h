#pragma once

#include "ui/ButtonHoverFeedbackModifier.h"
#include "ui/DashboardGhostButtonStyle.h"
#include "ui/DashboardToolbarButtonStyle.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class ButtonPressTracker;
class FeedbackAnimation;

// Everything a top-bar button is made from.
struct DashboardToolbarButtonSpec {
    enum class Style { standard, ghost };

    QString title;       // drawn unless icon-only; always the tooltip and the accessible name
    QString systemImage; // an icon-theme name, used when there is no glyph
    QString assetName;   // one of the application's glyphs; wins over systemImage
    Style style = Style::standard;
    bool iconOnly = false;
    bool isDestructive = false;
    bool isDisabled = false;
    std::function<void()> action;
};

// A rectangular action button in the toolbar style: its label (icon and text, the icon drawn as a
// glyph in the label colour) on a rounded fill with the surface outline and shadow. The fill fades
// on hover, changes at once on press, the button shrinks while pressed with the mouse and shows
// the pointing hand while enabled. Focused from the keyboard, it shows the focus ring.
class DashboardToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal iconTextSpacing = 6;

    explicit DashboardToolbarButton(QWidget *parent = nullptr);
    explicit DashboardToolbarButton(
        const QString &text,
        const DashboardToolbarButtonStyle &style = DashboardToolbarButtonStyle::standard(),
        QWidget *parent = nullptr);

    // The top bar's button: the look, icon, title, tooltip, accessible name, enabled state and
    // action of the spec. A disabled button made this way is also drawn at opacity 0.45.
    explicit DashboardToolbarButton(const DashboardToolbarButtonSpec &spec, QWidget *parent = nullptr);
    void configure(const DashboardToolbarButtonSpec &spec);

    const DashboardToolbarButtonStyle &buttonStyle() const { return m_style; }
    void setButtonStyle(const DashboardToolbarButtonStyle &style);
    // The ghost look replaces the default one while set: no fill until hovered, no outline or shadow.
    const std::optional<DashboardGhostButtonStyle> &ghostStyle() const { return m_ghost; }
    void setGhostStyle(const std::optional<DashboardGhostButtonStyle> &style);

    // A glyph drawn in the label colour in place of icon().
    QString glyphName() const { return m_glyph; }
    // Draws the icon after the title instead of before it (a pop-up's chevron).
    bool isIconTrailing() const { return m_iconTrailing; }
    void setIconTrailing(bool trailing);
    bool isIconOnly() const { return m_iconOnly; }
    // The opacity the whole button is drawn at: 0.45 while a button made from a spec is disabled, else 1.
    qreal contentOpacity() const;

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
    void focusInEvent(QFocusEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    // Strokes the keyboard focus ring around the rounded rectangle; the painter carries the press
    // scale. By default just outside the outline.
    virtual void paintFocusRing(QPainter &painter, const QRectF &surface, ColorScheme scheme) const;

private:
    void setHovered(bool hovered);
    void refreshFill();
    QColor targetFill() const;
    ThemeColor fillFor(const DashboardToolbarButtonBody::State &state) const;
    ThemeColor labelColor() const;
    bool hasIcon() const;
    bool drawsTitle() const;

    DashboardToolbarButtonStyle m_style;
    std::optional<DashboardGhostButtonStyle> m_ghost;
    QString m_glyph;
    bool m_iconOnly = false;
    bool m_iconTrailing = false;
    qreal m_iconSpacing = iconTextSpacing;
    bool m_dimmedWhenDisabled = false;
    qreal m_minimumLabelSide = 0;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_showsFocusRing = false;
    ButtonHoverFeedbackModifier::State m_lastHoverState;
    ColorScheme m_fillScheme = ColorScheme::light;
    FeedbackAnimation *m_fill;
    ButtonPressTracker *m_press;
};
