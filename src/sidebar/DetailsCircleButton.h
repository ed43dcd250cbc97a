#pragma once

#include "ui/PressFeedbackButton.h"
#include "ui/ThemeColor.h"

#include <QPointer>

class PinToggleAnimation;

// A round 32 px icon button of the details header: the glyph in the primary text colour on a
// filled circle with a 1 px outline.
class DetailsCircleButton : public PressFeedbackButton {
    Q_OBJECT
public:
    static constexpr int diameter = 32;

    DetailsCircleButton(const QString &glyph, int glyphSize, QWidget *parent = nullptr);
    void setGlyph(const QString &glyph);
    QString glyph() const { return m_glyph; }
    // Draws the pin glyph of an item's pin state instead of its own glyph, changing as the state
    // does (the pin button).
    void setPinLook(PinToggleAnimation *look);

    // A disabled button keeps the idle fill; pressed or hovered shows the pressed fill.
    static const ThemeColor &fillColor(bool enabled, bool pressed, bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_glyph;
    QPointer<PinToggleAnimation> m_pinLook;
    int m_glyphSize;
    bool m_hovered = false;
};
