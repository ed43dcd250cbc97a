#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The outline around a revealed setting: a 2-point accent line with radius 8, 4 points outside
// each outlined widget. It covers the page it is made on, takes no clicks, is not seen by
// assistive technologies, and follows the page as it scrolls and resizes.
class SettingsRevealOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal lineWidth = 2;
    static constexpr qreal outset = 4;
    static constexpr qreal cornerRadius = 8;

    explicit SettingsRevealOverlay(QWidget *page);

    void setOutlined(const QList<QWidget *> &widgets);
    QList<QWidget *> outlined() const;
    // Where each outline is drawn, in the page's coordinates.
    QList<QRectF> outlineRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> m_widgets;
};
