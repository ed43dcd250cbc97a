/*
 * Paints a swatch, a picture or a waiting glyph on a rounded shade, with a swatch going before a
 * picture. showPicture() first tries the cache through takePicture() and asks for a decode only
 * when that fails; the decoded signal later leads back to takePicture(). The cache is asked by
 * key, size and ratio, so m_key and m_ratio must be set before the first try.
 */
#include "sidebar/DetailsPreviewBox.h"

#include "cards/CardPreviewImage.h"
#include "sidebar/DetailsPresentation.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

DetailsPreviewBox::DetailsPreviewBox(QWidget *parent)
    : QWidget(parent) {}

void DetailsPreviewBox::setSwatch(const QColor &color, const QString &text) {
    m_swatch = color;
    m_swatchText = text;
}

void DetailsPreviewBox::showPicture(CardPreviewImage &images, const QString &key, const DeferredBytes &bytes,
                                    Fit fit) {
    m_fit = fit;
    m_key = key;
    // Dropped at once, so the previous picture isn't shown under the new key during the decode.
    m_image = QImage();
    // Decoded at the size shown, twice over so it stays sharp on a dense screen.
    m_ratio = std::max<qreal>(2, devicePixelRatioF());
    // Connected on the first call only; a connection for each call would take the same picture
    // several times.
    if (!m_images) {
        m_images = &images;
        connect(&images, &CardPreviewImage::decoded, this, [this](const QString &decoded) {
            // The cache is shared, so keys asked for elsewhere, or earlier by this box, arrive
            // here too and are passed over.
            if (decoded == m_key)
                takePicture();
        });
    }
    // Set before the try, because takePicture() clears it on a hit; set afterwards, it would leave
    // a box that has its picture still waiting.
    m_pending = true;
    if (!takePicture())
        images.request(key, bytes, QSizeF(size()), m_ratio);
    update();
}

void DetailsPreviewBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(shape);
    painter.fillRect(rect(), ThemePalette::subtleShade().resolved(scheme));
    if (m_swatch) {
        painter.fillRect(rect(), *m_swatch);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(24);
        f.setBold(true);
        painter.setFont(f);
        painter.setPen(DetailsPresentation::swatchTextColor(*m_swatch));
        painter.drawText(rect(), Qt::AlignCenter, m_swatchText);
    } else if (!m_image.isNull()) {
        const QRectF area = m_fit == Fit::Fill ? QRectF(rect()) : QRectF(rect()).adjusted(8, 8, -8, -8);
        QSizeF size = m_image.size();
        // In a 300 x 200 box, a 600 x 200 picture keeps its size under Fill and the clip cuts 150
        // px from each side; under Fit the area is 284 x 184 and the picture shrinks to about 284
        // x 95.
        size.scale(area.size(), m_fit == Fit::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        painter.drawImage(target, m_image);
    } else if (m_pending) {
        QRectF glyph(0, 0, 28, 28);
        glyph.moveCenter(QRectF(rect()).center());
        TintedGlyph::paint(painter, glyph, QStringLiteral("photo"),
                           ThemePalette::mutedIcon().withOpacity(0.5).resolved(scheme));
    }
    // With the clip still on, the outer half of the outline would be cut off at the rounded
    // corners.
    painter.setClipping(false);
    painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
    painter.drawPath(shape);
}

// No entry means the decode isn't there yet and the wait goes on. An entry with a null image is an
// answer too: it ends the wait, so the glyph goes away.
bool DetailsPreviewBox::takePicture() {
    const CardPreviewImage::Picture *picture = m_images->picture(m_key, QSizeF(size()), m_ratio);
    if (!picture)
        return false;
    // Bytes that are no picture leave the shade alone.
    m_image = picture->image;
    m_pending = false;
    update();
    return true;
}
