#pragma once

#include <QProxyStyle>

// Adds pointer press feedback to every push and tool button that keeps its standard look: such a
// button is drawn by the base style, shrunk to 97% about its centre while the mouse holds it
// down. Buttons that draw their own feedback (they carry the "kestrovaOwnPressFeedback" property)
// or that were given a style of their own are left alone.
class PressFeedbackPrimitiveButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr const char *ownFeedbackProperty = "kestrovaOwnPressFeedback";

    // Takes ownership of the base style; without one it wraps a new instance of the application's
    // style.
    explicit PressFeedbackPrimitiveButtonStyle(QStyle *base = nullptr);

    // Gives the standard buttons of a window (or any widget), also those added later and those of
    // the dialogs it owns, this style over a new instance of the style they are drawn with now.
    // Only those buttons change style: every other widget keeps the application's. The style
    // belongs to the root and goes with it.
    static void applyTo(QWidget *root);
    // Whether a widget gets the feedback.
    static bool appliesTo(const QWidget *widget);

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::unpolish;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    template <typename Draw> void drawScaled(const QWidget *widget, QPainter *painter, Draw draw) const;
};
