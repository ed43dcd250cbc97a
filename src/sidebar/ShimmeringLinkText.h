#pragma once

#include <QWidget>

class QVariantAnimation;

// One line of link text, cut at the tail, over which a soft band of light sweeps every 3.6 s
// (a still 1.8 s, then a 1.8 s sweep); no band at all under reduce motion.
class ShimmeringLinkText : public QWidget {
    Q_OBJECT
public:
    explicit ShimmeringLinkText(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    bool isSweeping() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restart();

    QString m_text;
    QVariantAnimation *m_sweep;
};
