/*
 * Paints a row with a square on the left and two texts on the right, and gets the square's picture
 * through a cache common to these widgets. The constructor derives the texts, connects to the
 * cache and then calls loadThumbnail(), which takes a known picture, waits for a pending one or
 * starts a decode. m_key links a finished decode to the rows waiting for it. paintEvent() chooses
 * between colour, picture and glyph afresh, so a late picture needs only an update().
 */
#include "cards/CollectionItemPreview.h"

#include "cards/CollectionItemPreviewContent.h"
#include "ui/HUDItemThumbnail.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThumbnailCache.h"
#include "ui/TintedGlyph.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

namespace {

// 56 + 12 = 68, the x position where both texts start.
constexpr int textLeft = CollectionItemPreview::boxSize + 12;
constexpr int previewLineSpacing = 6;

// Decoded pictures of the previews, shared by every dialog that shows them.
ThumbnailCache &sharedCache() {
    // Created on first use and not deleted, so no destructor of it runs during static teardown at
    // exit.
    static auto *cache = new ThumbnailCache(16, [](const QByteArray &bytes) {
        return HUDItemThumbnail::decode(bytes, CollectionItemPreview::maxPixelSize);
    });
    return *cache;
}

} // namespace

CollectionItemPreview::CollectionItemPreview(const ItemPtr &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_item) {
        m_title = CollectionItemPreviewContent::title(*m_item);
        m_subtitle = CollectionItemPreviewContent::subtitle(*m_item);
    }
    setAccessibleName(m_title + QStringLiteral(", ") + m_subtitle);
    // Connected before loadThumbnail() so that no result can be missed. The signal reaches all
    // rows, and a row keeps only the picture with its own key; `this` as context ends the
    // connection with the widget.
    connect(&sharedCache(), &ThumbnailCache::decoded, this, [this](const QString &key, const QImage &image) {
        if (key == m_key) {
            // A null image would leave the glyph showing, since paintEvent() tests for it.
            m_thumbnail = image;
            update();
            Q_EMIT thumbnailChanged();
        }
    });
    loadThumbnail();
}

void CollectionItemPreview::loadThumbnail() {
    // A swatch covers the whole square, so such an item needs no picture; its key stays empty.
    if (!m_item || CollectionItemPreviewContent::swatchColor(*m_item))
        return;
    using Source = CollectionItemPreviewContent::ThumbnailSource;
    const Source source = CollectionItemPreviewContent::thumbnailSource(*m_item);
    std::optional<qint64> count;
    QString name;
    switch (source) {
    case Source::none:
        return;
    case Source::preview:
        count = m_item->previewImageDataByteCount();
        name = QStringLiteral("preview");
        break;
    case Source::image:
        count = m_item->imageDataByteCount();
        name = QStringLiteral("image");
        break;
    case Source::socialPreview:
        count = m_item->socialPreviewImageDataByteCount();
        name = QStringLiteral("social");
        break;
    }
    // A preview of 2048 bytes gives the item's id followed by "/preview/2048". Replacing the
    // stored value with one of another length therefore leads to a new key, while one of equal
    // length keeps the old key.
    m_key = QStringLiteral("%1/%2/%3")
                .arg(m_item->id().toString(QUuid::WithoutBraces), name)
                .arg(count.value_or(0));
    ThumbnailCache &cache = sharedCache();
    // Copied at once, so the row does not depend on the cache keeping its entry; QImage shares the
    // pixels, which makes the copy cheap. No thumbnailChanged() is sent on this path.
    if (const QImage *known = cache.picture(m_key)) {
        m_thumbnail = *known;
        return;
    }
    // Another row has already asked for this key, and its decoded signal will serve this row too.
    if (cache.isPending(m_key))
        return;
    // The bytes are read here, once per item and value; the decoding happens off this thread.
    std::optional<QByteArray> bytes;
    if (source == Source::preview)
        bytes = m_item->previewImageData();
    else if (source == Source::image)
        bytes = m_item->imageData();
    else
        bytes = m_item->socialPreviewImageData();
    cache.decode(m_key, bytes.value_or(QByteArray()));
}

// Rows that already hold a picture keep their own copy and go on showing it.
void CollectionItemPreview::clearCache() {
    ThumbnailCache &cache = sharedCache();
    cache.clear();
}

QFont CollectionItemPreview::titleFont() const {
    QFont f = (m_item && CollectionItemPreviewContent::isCode(*m_item))
                  ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                  : font();
    // Set on whichever font was chosen, so a code title differs in family but not in size or
    // weight.
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    return f;
}

QFont CollectionItemPreview::subtitleFont() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

QStringList CollectionItemPreview::titleLines() const {
    // Keeps the width positive for a very narrow row: at 60 pixels, 60 - 68 would give -8.
    const int available = std::max(1, width() - textLeft);
    const QFont f = titleFont();
    const QFontMetrics metrics(f);
    // Line breaks of the text count as such; the title shows its beginning on two lines.
    QString text = m_title;
    // The pair goes first, or its two characters would become two separators with an empty line
    // between them. QTextLayout breaks lines at QChar::LineSeparator, not at a plain newline.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, f);
    QTextOption option;
    // Breaks inside a word when it does not fit, so a long address without spaces still fills the
    // first line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so it must be set before textLength() is read.
        line.setLineWidth(available);
        const QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() == 1) {
            // The second line carries the rest of the text, cut at the tail.
            QString rest = text.mid(line.textStart());
            // The rest is drawn as a single line, so later breaks turn into spaces: the lines "a",
            // "b" and "c" show as "a" and then "b c".
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, available);
            break;
        }
        QString first = part;
        // The separator that ended the line can be part of its range and must not be drawn.
        while (first.endsWith(QChar::LineSeparator))
            first.chop(1);
        lines << first;
    }
    layout.endLayout();
    return lines;
}

QSize CollectionItemPreview::sizeHint() const {
    return QSize(300, rowHeight);
}

void CollectionItemPreview::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);

    // In a row 64 high this leaves (64 - 56) / 2 = 4 pixels above and below the square.
    const QRectF box(0, (height() - boxSize) / 2.0, boxSize, boxSize);
    painter.save();
    // Rounds the corners of whatever fills the square. The restore() below must come before the
    // texts, which lie outside this clip.
    painter.setClipPath(SurfaceShape::roundedRectangle(8).path(box));
    painter.fillRect(box, ThemePalette::subtleFill().resolved(scheme));
    if (const auto swatch = m_item ? CollectionItemPreviewContent::swatchColor(*m_item) : std::nullopt) {
        painter.fillRect(box, *swatch);
    } else if (!m_thumbnail.isNull()) {
        // Fill the box, keeping the aspect: the middle of the picture, the excess cut off.
        const QSizeF source = m_thumbnail.size().toSizeF();
        // The largest square that fits in the picture: for 168 x 84 it is 84 x 84, and the cut
        // starts at x = (168 - 84) / 2 = 42, y = 0.
        const QSizeF shown = box.size().scaled(source, Qt::KeepAspectRatio);
        const QRectF cut(
            QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
        painter.drawImage(box, m_thumbnail, cut);
    } else if (m_item) {
        // Half of 24 is 12, which centres the glyph. With no item at all, the square keeps just
        // its plain fill.
        const QRectF glyph(box.center() - QPointF(12, 12), QSizeF(24, 24));
        TintedGlyph::paint(painter, glyph,
                           CollectionItemPreviewContent::typeInfo(m_item->contentType()).glyph,
                           ThemePalette::secondaryText().resolved(scheme));
    }
    painter.restore();

    // Worked out on each paint from the current width, so a resize needs no cached lines to be
    // refreshed.
    const QStringList lines = titleLines();
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    // Counts the lines really present, so a one-line title and its subtitle are centred together
    // just as a two-line title is.
    const qreal textHeight =
        lines.size() * titleMetrics.height() + previewLineSpacing + subtitleMetrics.height();
    qreal y = (height() - textHeight) / 2.0;
    const qreal textWidth = width() - textLeft;
    painter.setFont(titleFont());
    painter.setPen(ThemePalette::primaryText().resolved(scheme));
    for (const QString &line : lines) {
        painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += titleMetrics.height();
    }
    y += previewLineSpacing;
    painter.setFont(subtitleFont());
    painter.setPen(ThemePalette::mutedText().resolved(scheme));
    const QString subtitle =
        QFontMetrics(subtitleFont()).elidedText(m_subtitle, Qt::ElideRight, int(textWidth));
    painter.drawText(QRectF(textLeft, y, textWidth, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subtitle);
}
