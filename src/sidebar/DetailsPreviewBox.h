#pragma once

#include "platform/store/DeferredBytes.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class CardPreviewImage;

// The preview box of the details pane: a swatch, a picture (filled or fitted) or nothing, on the
// subtle shade. A picture is decoded off the main thread by the shared preview cache; until it
// arrives the box shows a faint picture glyph.
class DetailsPreviewBox : public QWidget {
public:
    enum class Fit { Fill, Fit };
    explicit DetailsPreviewBox(QWidget *parent);
    void setSwatch(const QColor &color, const QString &text);
    // Shows the picture kept for the key, or asks the cache for it. The answer is taken only while
    // this box lives (the connection ends with it) and only for the key last asked for.
    void showPicture(CardPreviewImage &images, const QString &key, const DeferredBytes &bytes, Fit fit);
    bool isPicturePending() const { return m_pending; }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool takePicture();

    std::optional<QColor> m_swatch;
    QString m_swatchText;
    QImage m_image;
    Fit m_fit = Fit::Fit;
    CardPreviewImage *m_images = nullptr;
    QString m_key;
    qreal m_ratio = 2;
    bool m_pending = false;
};
