#pragma once

#include "ui/ThemeColor.h"

#include <QFont>
#include <QLabel>

// A plain-text label of the details pane in a palette colour, resolved when painted.
class DetailsPaletteLabel : public QLabel {
public:
    DetailsPaletteLabel(const QString &text, const ThemeColor &color, int pixelSize, QFont::Weight weight,
                        QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_color;
};
