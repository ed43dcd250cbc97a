#pragma once

#include <QPixmap>
#include <QWidget>

// The grid as it was, laid over the new content and faded out: a change of the sidebar key blends
// into the next list instead of jumping to it. Takes no input.
class CategorySwitchCover : public QWidget {
public:
    explicit CategorySwitchCover(QWidget *parent);
    // The picture to fade out, shown fully opaque.
    void setPicture(const QPixmap &picture);
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};
