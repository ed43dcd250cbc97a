#pragma once

#include "ui/PressFeedbackButton.h"

// A button row of the About page: its title on the left, a symbol on the right, 16 points of space
// above and below; the whole row takes clicks.
class SettingsLinkRow : public PressFeedbackButton {
    Q_OBJECT
public:
    SettingsLinkRow(const QString &title, const QString &glyphName, QWidget *parent = nullptr);

    QString glyphName() const { return m_glyph; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;

private:
    QString m_glyph;
};
