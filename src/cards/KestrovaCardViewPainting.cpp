#include "cards/KestrovaCardView.h"

#include "cards/CardPreviewText.h"
#include "cards/KestrovaCardViewPrivate.h"
#include "cards/StablePreviewImage.h"
#include "cards/SyntaxHighlightedCodePreview.h"
#include "ui/PinToggleAnimation.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QCache>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace KestrovaCardShapes {

QPainterPath roundedPath(const QRectF &rect, bool top) {
    const qreal r = std::min({CardGeometry::cornerRadius, rect.width() / 2, rect.height()});
    QPainterPath path;
    if (top) {
        path.moveTo(rect.bottomLeft());
        path.lineTo(rect.left(), rect.top() + r);
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(rect.right() - r, rect.top());
        path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(rect.bottomRight());
    } else {
        path.moveTo(rect.topLeft());
        path.lineTo(rect.topRight());
        path.lineTo(rect.right(), rect.bottom() - r);
        path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(rect.left() + r, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    }
    path.closeSubpath();
    return path;
}

QPainterPath cardPath(const QRectF &rect) {
    QPainterPath path;
    path.addRoundedRect(rect, CardGeometry::cornerRadius, CardGeometry::cornerRadius);
    return path;
}

} // namespace KestrovaCardShapes

using KestrovaCardShapes::cardPath;
using KestrovaCardShapes::roundedPath;

namespace {

constexpr qreal lineSpacing = 3;
constexpr int placeholderTitleLines = 2;

QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

const QFont &textPreviewFont() {
    static const QFont font = systemFont(15);
    return font;
}

const QFont &timeFont() {
    static const QFont font = systemFont(14);
    return font;
}

const QFont &placeholderTitleFont() {
    static const QFont font = systemFont(14, QFont::Medium);
    return font;
}

const QFont &swatchFont() {
    static const QFont font = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(22);
        font.setWeight(QFont::DemiBold);
        return font;
    }();
    return font;
}

// Source-application icons at the info bar's size, per name and pixel ratio.
QPixmap appIconPixmap(SourceAppIconProvider &icons, const QString &name, qreal ratio) {
    static QCache<QString, QPixmap> pixmaps(128);
    const QString key = name + QLatin1Char('\n') + QString::number(ratio);
    if (const QPixmap *known = pixmaps.object(key))
        return *known;
    const int size = int(CardGeometry::appIconSize);
    QPixmap pixmap = icons.icon(name).pixmap(QSize(size, size), ratio);
    pixmaps.insert(key, new QPixmap(pixmap));
    return pixmap;
}

// How much of a preview text a layout of six lines of that width can show at most, ending at a
// character boundary.
qsizetype layoutLength(const QString &text, qreal width) {
    constexpr qreal narrowestAdvance = 2.5;
    const qsizetype most = qsizetype(std::ceil(width / narrowestAdvance)) * cardPreviewMaxLines;
    if (text.size() <= most)
        return text.size();
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(most);
    if (!clusters.isAtBoundary())
        clusters.toPreviousBoundary();
    return std::max<qsizetype>(0, clusters.position());
}

QList<QTextLayout::FormatRange> clippedRanges(QList<QTextLayout::FormatRange> ranges, qsizetype length) {
    QList<QTextLayout::FormatRange> result;
    for (QTextLayout::FormatRange &range : ranges) {
        if (range.start >= length)
            break;
        range.length = int(std::min<qsizetype>(range.length, length - range.start));
        result.append(range);
    }
    return result;
}

// The preview text as a text layout breaks it: a line feed becomes a line separator, and the
// carriage return of a CR LF pair a zero-width space, so positions (and colour spans) stay put.
QString layoutText(const QString &text) {
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c == QLatin1Char('\n'))
            result[i] = QChar::LineSeparator;
        else if (c == QLatin1Char('\r'))
            result[i] = i + 1 < result.size() && result.at(i + 1) == QLatin1Char('\n') ? QChar(0x200B)
                                                                                       : QChar::LineSeparator;
    }
    return result;
}

// White on dark and middle colours, as designed; pale swatches (a light yellow, a pale grey)
// would swallow white text, so they get dark text instead.
bool isPale(const QColor &color) {
    const auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const qreal luminance =
        0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    return luminance > 0.6;
}

// Fills a rectangle whose top (or bottom) corners take the card's radius: the band with the
// corners as a shape, the rest as a plain rectangle, which costs a fraction of a shaped fill.
// The band ends on a whole point, so the two meet without a seam.
void fillRounded(QPainter &painter, const QRectF &rect, bool top, const QColor &color) {
    const qreal r = CardGeometry::cornerRadius;
    if (rect.height() <= 2 * r) {
        painter.fillPath(roundedPath(rect, top), color);
        return;
    }
    if (top) {
        const qreal seam = std::ceil(rect.top() + r);
        painter.fillPath(roundedPath(QRectF(rect.left(), rect.top(), rect.width(), seam - rect.top()), true),
                         color);
        painter.fillRect(QRectF(rect.left(), seam, rect.width(), rect.bottom() - seam), color);
    } else {
        const qreal seam = std::floor(rect.bottom() - r);
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), seam - rect.top()), color);
        painter.fillPath(roundedPath(QRectF(rect.left(), seam, rect.width(), rect.bottom() - seam), false),
                         color);
    }
}

// The circle of an overlay button or badge; answers where its glyph goes.
QRectF paintOverlayCircle(QPainter &painter, const QRectF &rect) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45));
    painter.drawEllipse(rect);
    return QRectF(rect.center().x() - CardGeometry::overlayGlyphSize / 2,
                  rect.center().y() - CardGeometry::overlayGlyphSize / 2, CardGeometry::overlayGlyphSize,
                  CardGeometry::overlayGlyphSize);
}

void paintCircleButton(QPainter &painter, const QRectF &rect, const QString &glyph) {
    TintedGlyph::paint(painter, paintOverlayCircle(painter, rect), glyph, Qt::white);
}

// What a card's shadow and outline picture depends on.
struct ChromeKey {
    QSize size;
    ColorScheme scheme;
    bool selected;
    qreal ratio;
    friend bool operator==(const ChromeKey &, const ChromeKey &) = default;
};

size_t qHash(const ChromeKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.size.width(), key.size.height(), int(key.scheme), key.selected, key.ratio);
}

} // namespace

void KestrovaCardView::paintEvent(QPaintEvent *event) {
    if (!isInTransition()) {
        QPainter painter(this);
        paintCard(painter, event->rect());
        return;
    }
    // Scaled and faded as a whole: the card is drawn at rest once, then that picture each frame.
    const qreal ratio = devicePixelRatioF();
    if (m_transitionImage.isNull() || m_transitionImage.devicePixelRatio() != ratio) {
        m_transitionImage = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_transitionImage.setDevicePixelRatio(ratio);
        m_transitionImage.fill(Qt::transparent);
        QPainter picture(&m_transitionImage);
        paintCard(picture, rect());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_transitionOpacity);
    const QPointF centre = cardRect().center();
    painter.translate(centre);
    painter.scale(m_transitionScale, m_transitionScale);
    painter.translate(-centre);
    painter.drawImage(QPointF(0, 0), m_transitionImage);
}

void KestrovaCardView::paintCard(QPainter &painter, const QRect &exposedRect) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF card = cardRect();
    // The pixel ratio of what is painted on: the screen's backing store, or an image the card is
    // rendered into.
    const qreal deviceRatio = painter.paintEngine() && painter.paintEngine()->paintDevice()
                                  ? painter.paintEngine()->paintDevice()->devicePixelRatioF()
                                  : devicePixelRatioF();
    // The shadow and the outline lie outside the card's shape, so they are drawn first, from one
    // picture shared by every card of the same size, scheme and selection state.
    // Only the bands that hold them are drawn: blending the clear middle would cost more than
    // the rest of the card.
    const QImage frame = chrome(size(), card, scheme, m_selected, deviceRatio);
    const qreal ratio = frame.devicePixelRatio();
    const qreal band = CardGeometry::cornerRadius + 1;
    const QRectF bands[] = {
        QRectF(0, 0, width(), card.top() + band),
        QRectF(0, card.bottom() - band, width(), height() - (card.bottom() - band)),
        QRectF(0, card.top() + band, card.left() + 1, card.height() - 2 * band),
        QRectF(card.right() - 1, card.top() + band, width() - (card.right() - 1), card.height() - 2 * band),
    };
    for (const QRectF &part : bands)
        painter.drawImage(
            part, frame,
            QRectF(part.left() * ratio, part.top() * ratio, part.width() * ratio, part.height() * ratio));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(card.topLeft());
    // No clip: the backgrounds are filled in the card's rounded shape and everything else keeps
    // inside them.
    // The relative time's tick repaints the info bar alone.
    const QRectF exposed = QRectF(exposedRect).translated(-card.topLeft());
    if (exposed.intersects(m_geometry.previewRect())) {
        // The preview is drawn once per item, size and look, and kept as a picture: hovering,
        // selecting and the time's tick only put the overlays over it again.
        const qreal ratio = deviceRatio;
        // Text ends before a corner mark: the pinned badge, or the selection mark in edit mode.
        const bool pinnedLook = m_item && (m_item->isPinned() || m_editing);
        if (m_previewImage.isNull() || m_previewScheme != scheme ||
            m_previewImage.devicePixelRatio() != ratio || m_previewPinned != pinnedLook) {
            const QSizeF size = m_geometry.previewRect().size();
            m_previewImage =
                QImage(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                       QImage::Format_ARGB32_Premultiplied);
            m_previewImage.setDevicePixelRatio(ratio);
            m_previewImage.fill(Qt::transparent);
            {
                QPainter preview(&m_previewImage);
                preview.setRenderHint(QPainter::Antialiasing);
                paintPreview(preview, scheme);
            }
            m_previewScheme = scheme;
            m_previewPinned = pinnedLook;
        }
        painter.drawImage(QPointF(0, 0), m_previewImage);
        paintOverlay(painter);
    }
    if (exposed.intersects(m_geometry.infoBarRect())) {
        if (m_hoverProgress > 0) {
            // The menu button fading in or shown: drawn as it changes.
            paintInfoBar(painter, scheme);
        } else {
            // At rest the bar changes only with the item, the time's text and the look, so it is
            // kept as a picture too. The picture starts on a device pixel, which puts every part
            // of the bar on the pixels it takes when drawn directly.
            const qreal top = std::floor(m_geometry.infoBarRect().top() * deviceRatio) / deviceRatio;
            if (m_infoBarImage.isNull() || m_infoBarScheme != scheme ||
                m_infoBarImage.devicePixelRatio() != deviceRatio) {
                const QRectF bar = m_geometry.infoBarRect();
                QImage image(
                    QSize(int(std::ceil(bar.width() * deviceRatio)),
                          int(std::ceil(bar.bottom() * deviceRatio)) - int(std::round(top * deviceRatio))),
                    QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(deviceRatio);
                image.fill(Qt::transparent);
                {
                    QPainter picture(&image);
                    picture.setRenderHint(QPainter::Antialiasing);
                    picture.translate(0, -top);
                    paintInfoBar(picture, scheme);
                }
                m_infoBarImage = image;
                m_infoBarScheme = scheme;
            }
            painter.drawImage(QPointF(0, top), m_infoBarImage);
        }
    }
}

QImage KestrovaCardView::chrome(const QSize &size, const QRectF &card, ColorScheme scheme, bool selected,
                                qreal ratio) {
    static QCache<ChromeKey, QImage> pictures(16 * 1024); // cost: kilobytes
    const ChromeKey key{size, scheme, selected, ratio};
    if (const QImage *known = pictures.object(key))
        return *known;
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        const ShapeSurfaceShadowStyle style(
            SurfaceShape::roundedRectangle(CardGeometry::cornerRadius),
            selected ? ThemePalette::selectionOutline() : ThemePalette::surfaceOutline(), true);
        style.paintShadows(painter, card, scheme);
        // The inside of the shape stays clear: the card's own fills cover it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(cardPath(card), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        style.paintOutline(painter, card, scheme);
    }
    pictures.insert(key, new QImage(image), std::max<int>(1, int(image.sizeInBytes() / 1024)));
    return image;
}

void KestrovaCardView::paintPreview(QPainter &painter, ColorScheme scheme) {
    const QRectF preview = m_geometry.previewRect();
    const QColor surface = ThemePalette::cardSurface().resolved(scheme);
    if (!m_item) {
        fillRounded(painter, m_geometry.previewRect(), true, surface);
        return;
    }
    switch (m_preview) {
    case StorageContentType::color:
        paintSwatch(painter);
        break;
    case StorageContentType::image:
        if (m_showsPicture)
            m_picture->paint(painter, m_previewPath, preview, surface);
        else
            paintPlaceholder(painter, QStringLiteral("photo"), m_title);
        break;
    case StorageContentType::link:
        if (m_showsPicture)
            m_picture->paint(painter, m_previewPath, preview, surface);
        else
            paintTextPreview(painter, scheme, false);
        break;
    case StorageContentType::file:
        paintPlaceholder(painter, QStringLiteral("doc"), m_title);
        break;
    case StorageContentType::code:
        paintTextPreview(painter, scheme, true);
        break;
    case StorageContentType::text:
        paintTextPreview(painter, scheme, false);
        break;
    }
}

void KestrovaCardView::paintTextPreview(QPainter &painter, ColorScheme scheme, bool code) {
    const QRectF preview = m_geometry.previewRect();
    fillRounded(
        painter, preview, true,
        (code ? ThemePalette::codeCardBackground() : ThemePalette::textCardBackground()).resolved(scheme));
    const QRectF area = m_geometry.previewTextRect();
    // Lines beside the pinned badge (or the edit-mode selection mark, which is smaller) end before
    // it, so the mark covers no text.
    const bool roomForBadge = m_editing || m_item->isPinned();
    const qreal badgeBottom = m_geometry.pinnedBadgeRect().bottom() - area.top();
    const qreal besideBadge =
        area.right() - (m_geometry.pinnedBadgeRect().left() - CardGeometry::hoverButtonSpacing);
    if (!m_text || m_text->width != area.width() || m_text->height != area.height() ||
        (code && m_text->scheme != scheme) || m_text->roomForBadge != roomForBadge) {
        auto block = std::make_unique<TextBlock>();
        block->text = m_previewText;
        block->width = area.width();
        block->height = area.height();
        block->code = code;
        block->scheme = scheme;
        block->roomForBadge = roomForBadge;
        const QFont font = code ? SyntaxHighlightedCodePreview::font() : textPreviewFont();
        // Shaping costs by the character: only what six lines of the narrowest characters could
        // hold is laid out.
        const qsizetype shown = layoutLength(m_previewText, area.width());
        block->layout.setText(layoutText(m_previewText.left(shown)));
        block->layout.setFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        block->layout.setTextOption(option);
        if (code)
            // Coloured over the whole text: a string may close beyond what is laid out.
            block->layout.setFormats(
                clippedRanges(SyntaxHighlightedCodePreview::formatRanges(m_previewText, scheme), shown));
        block->layout.setCacheEnabled(true);
        block->layout.beginLayout();
        qreal y = 0;
        int lines = 0;
        bool more = shown < m_previewText.size();
        while (true) {
            QTextLine line = block->layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(roomForBadge && y < badgeBottom ? area.width() - besideBadge : area.width());
            // Six lines at most, and only lines that fit the preview whole.
            if (lines == cardPreviewMaxLines || y + line.height() > area.height() + 0.5) {
                more = true;
                break;
            }
            line.setPosition(QPointF(0, y));
            y += line.height() + lineSpacing;
            ++lines;
        }
        block->layout.endLayout();
        block->shownLines = lines;
        if (more && lines > 0 && !code) {
            // The last line shown ends in an ellipsis when the text goes on.
            const QTextLine last = block->layout.lineAt(lines - 1);
            qsizetype end = m_previewText.indexOf(QLatin1Char('\n'), last.textStart());
            if (end < 0)
                end = m_previewText.size();
            QString rest = m_previewText.mid(last.textStart(), end - last.textStart());
            if (rest.endsWith(QLatin1Char('\r')))
                rest.chop(1);
            rest.append(QChar(0x2026));
            block->elidedLine = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, last.width());
            block->elidedTop = last.y();
            block->shownLines = lines - 1;
        }
        m_text = std::move(block);
    }
    painter.setPen(ThemePalette::codeText().resolved(scheme));
    for (int i = 0; i < m_text->shownLines; ++i)
        m_text->layout.lineAt(i).draw(&painter, area.topLeft());
    if (!m_text->elidedLine.isEmpty()) {
        painter.setFont(textPreviewFont());
        const QFontMetricsF metrics(textPreviewFont());
        painter.drawText(QPointF(area.left(), area.top() + m_text->elidedTop + metrics.ascent()),
                         m_text->elidedLine);
    }
}

void KestrovaCardView::paintSwatch(QPainter &painter) {
    const QRectF preview = m_geometry.previewRect();
    fillRounded(painter, preview, true, m_swatch);
    if (m_title.isEmpty())
        return;
    painter.setFont(swatchFont());
    const QFontMetricsF metrics(swatchFont());
    const QRectF area = preview.adjusted(CardGeometry::previewPadding, 0, -CardGeometry::previewPadding, 0);
    const QString text = metrics.elidedText(m_title, Qt::ElideRight, area.width());
    const bool pale = isPale(m_swatch);
    painter.setPen(pale ? QColor::fromRgbF(1, 1, 1, 0.25) : QColor::fromRgbF(0, 0, 0, 0.25));
    painter.drawText(area.translated(0, 1), Qt::AlignCenter, text);
    painter.setPen(pale ? QColor::fromRgbF(0, 0, 0, 0.75) : QColor(Qt::white));
    painter.drawText(area, Qt::AlignCenter, text);
}

void KestrovaCardView::paintPlaceholder(QPainter &painter, const QString &glyph, const QString &title) {
    fillRounded(painter, m_geometry.previewRect(), true,
                ThemePalette::cardSurface().resolved(ThemeEnvironment::shared().colorScheme(this)));
    const QRectF area = m_geometry.previewTextRect();
    const QColor ink = ThemePalette::secondaryText().resolved(ColorScheme::light);
    const QFontMetricsF metrics(placeholderTitleFont());
    // The title in at most two lines, centred, the second one elided.
    QStringList lines;
    {
        QTextLayout layout(title, placeholderTitleFont());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            if (lines.size() == placeholderTitleLines - 1) {
                lines.append(metrics.elidedText(title.mid(line.textStart()), Qt::ElideRight, area.width()));
                break;
            }
            lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    constexpr qreal glyphSize = 30;
    constexpr qreal spacing = 10;
    const qreal height = glyphSize + spacing + lines.size() * metrics.height();
    qreal y = area.center().y() - height / 2;
    TintedGlyph::paint(painter, QRectF(area.center().x() - glyphSize / 2, y, glyphSize, glyphSize), glyph,
                       ink);
    y += glyphSize + spacing;
    painter.setPen(ink);
    painter.setFont(placeholderTitleFont());
    for (const QString &line : lines) {
        painter.drawText(QRectF(area.left(), y, area.width(), metrics.height()), Qt::AlignCenter, line);
        y += metrics.height();
    }
}

void KestrovaCardView::paintOverlay(QPainter &painter) {
    if (!m_item)
        return;
    const Overlay shown = overlay();
    if (shown != Overlay::selectionLayer) {
        // The hover buttons and the pinned badge fade into each other, growing from 0.9 about the
        // top-trailing corner as they come.
        const QPointF corner(m_geometry.cardWidth(), 0);
        auto scaled = [&](qreal opacity, const auto &paint) {
            if (opacity <= 0)
                return;
            painter.save();
            painter.setOpacity(opacity);
            const qreal scale = 0.9 + 0.1 * opacity;
            painter.translate(corner);
            painter.scale(scale, scale);
            painter.translate(-corner);
            paint();
            painter.restore();
        };
        scaled(m_hoverProgress, [&] {
            paintCircleButton(painter, m_geometry.deleteButtonRect(), QStringLiteral("Delete"));
            m_pinLook->paintButtonGlyph(painter, paintOverlayCircle(painter, m_geometry.pinButtonRect()),
                                        Qt::white);
        });
        // A pin toggle brings the badge in (or takes it away) as the hover does.
        scaled((1 - m_hoverProgress) * m_pinLook->pinnedLook(),
               [&] { paintCircleButton(painter, m_geometry.pinnedBadgeRect(), QStringLiteral("Pin")); });
        return;
    }
    switch (shown) {
    case Overlay::none:
    case Overlay::hoverActions:
    case Overlay::pinnedBadge:
        return;
    case Overlay::selectionLayer: {
        fillRounded(painter, m_geometry.previewRect(), true,
                    QColor::fromRgbF(0, 0, 0, m_selected ? 0.18 : 0.08));
        const QRectF mark = m_geometry.selectionMarkRect();
        if (m_selected) {
            // The check mark is cut out of the filled circle: white behind it keeps it legible on
            // any preview.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
            TintedGlyph::paint(painter, mark, QStringLiteral("checkmark.circle.fill"),
                               ThemePalette::accent().resolved(ThemeEnvironment::shared().colorScheme(this)));
        } else {
            TintedGlyph::paint(painter, mark, QStringLiteral("circle"), Qt::white);
        }
        return;
    }
    }
}

void KestrovaCardView::paintInfoBar(QPainter &painter, ColorScheme scheme) {
    const QRectF bar = m_geometry.infoBarRect();
    fillRounded(painter, bar, false, ThemePalette::raisedSurface().resolved(scheme));
    if (!m_item)
        return;
    const QRectF icon = m_geometry.appIconRect();
    if (!m_sourceApp.isEmpty()) {
        const QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
        const QPixmap pixmap =
            appIconPixmap(m_icons, m_sourceApp, device ? device->devicePixelRatioF() : devicePixelRatioF());
        painter.drawPixmap(icon.topLeft(), pixmap);
    } else {
        TintedGlyph::paint(painter, icon, QStringLiteral("macwindow"),
                           ThemePalette::secondaryText().resolved(scheme));
    }
    const QRectF menu = m_geometry.menuFrameRect();
    const qreal left = m_geometry.timeTextLeft();
    const QRectF time(left, bar.top(), std::max<qreal>(0, menu.left() - CardGeometry::infoSpacing - left),
                      bar.height());
    painter.setFont(timeFont());
    painter.setPen(ThemePalette::primaryText().resolved(scheme));
    painter.drawText(time, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(timeFont()).elidedText(m_timeText, Qt::ElideRight, time.width()));
    // The type glyph and the menu button share one place and cross-fade with the hover; the
    // button draws itself, except in the card's picture for its transition.
    if (m_hoverProgress > 0 && isInTransition()) {
        painter.setOpacity(m_hoverProgress);
        TintedGlyph::paint(painter, m_geometry.menuButtonRect(), QStringLiteral("EllipsisVertical"),
                           menuTintColor(scheme, true));
    }
    if (m_hoverProgress < 1) {
        painter.setOpacity(1 - m_hoverProgress);
        const QRectF glyph(menu.center().x() - 8, menu.center().y() - 8, 16, 16);
        TintedGlyph::paint(painter, glyph, m_glyphName, ThemePalette::secondaryText().resolved(scheme));
    }
    painter.setOpacity(1);
}
