#pragma once

#include "ui/PressFeedbackButton.h"
#include "ui/ThemeColor.h"

// A plain text button in the accent colour, with the press feedback and the
// pointing hand of every button here; dimmed while disabled.
class SettingsTextButton : public PressFeedbackButton {
    Q_OBJECT
public:
    SettingsTextButton(const QString &text, int pixelSize, QWidget *parent = nullptr);

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;

private:
    const ThemeColor m_color;
};
