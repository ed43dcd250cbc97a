#pragma once

#include "ui/ThemeColor.h"

#include <QWidget>

// One line of plain text in a palette colour, cut at the tail with an ellipsis when it does not
// fit. The colour is resolved when it paints, so a change of scheme recolours it.
class ThemedTextLine : public QWidget {
    Q_OBJECT
public:
    ThemedTextLine(const QString &text, const ThemeColor &color, int pixelSize, QFont::Weight weight,
                   QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const ThemeColor &color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ThemeColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
