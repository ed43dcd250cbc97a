#pragma once

#include "ui/PressFeedbackButton.h"
#include "ui/ThemeColor.h"

// A button that is one of the application's glyphs in a palette colour, with press feedback and
// the pointing hand; named for assistive technologies by its accessible name.
class SettingsGlyphButton : public PressFeedbackButton {
    Q_OBJECT
public:
    SettingsGlyphButton(const QString &glyphName, int size, const ThemeColor &color,
                        const QString &accessibleName, QWidget *parent = nullptr);

    QString glyphName() const { return m_glyph; }
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;

private:
    QString m_glyph;
    int m_size;
    ThemeColor m_color;
};
