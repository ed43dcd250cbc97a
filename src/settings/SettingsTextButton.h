#pragma once

#include "ui/PressFeedbackButton.h"
#include "ui/ThemeColor.h"

// A plain text button in a palette colour (the accent by default), with the press feedback and the
// pointing hand of every button here; dimmed while disabled.
class SettingsTextButton : public PressFeedbackButton {
    Q_OBJECT
public:
    SettingsTextButton(const QString &text, int pixelSize, QWidget *parent = nullptr);

    void setColor(const ThemeColor &color);

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;

private:
    ThemeColor m_color;
};
