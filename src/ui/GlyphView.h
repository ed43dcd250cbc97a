#pragma once

#include "ui/ThemeColor.h"

#include <QWidget>

// One tinted glyph (ui/TintedGlyph) of a fixed size, in a palette colour resolved when it paints.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(const QString &glyphName, int size, const ThemeColor &color, QWidget *parent = nullptr);

    QString glyphName() const { return m_name; }
    void setGlyphName(const QString &name);
    const ThemeColor &color() const { return m_color; }
    void setColor(const ThemeColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    ThemeColor m_color;
};
