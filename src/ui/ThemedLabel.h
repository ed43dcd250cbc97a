#pragma once

#include "ui/ThemeColor.h"

#include <QLabel>

// A plain-text label whose text takes a palette colour, resolved for the widget's scheme each time
// it paints, so a change of scheme recolours it without anyone resetting its palette; dimmed while
// disabled. The text is never read as markup.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    // pixelSize 0 keeps the font's size.
    explicit ThemedLabel(const QString &text = QString(), ThemeColor color = ThemeColor(), int pixelSize = 0,
                         QFont::Weight weight = QFont::Normal, QWidget *parent = nullptr);

    const ThemeColor &textColor() const { return m_color; }
    void setTextColor(const ThemeColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_color;
};
