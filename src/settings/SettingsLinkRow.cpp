/*
 * Paints a full-width button with its title at the left edge and a glyph at the right. The title
 * is drawn without eliding, so the row relies on its size hints to keep the two apart. Focus shows
 * as a line under the title.
 */
#include "settings/SettingsLinkRow.h"

#include "settings/SettingsControls.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int verticalPadding = 16;
constexpr int glyphSize = 14;

} // namespace

SettingsLinkRow::SettingsLinkRow(const QString &title, const QString &glyphName, QWidget *parent)
    : PressFeedbackButton(title, parent)
    , m_glyph(glyphName) {
    SettingsControls::prepareControl(this, title, 14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsLinkRow::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 16 is the least gap between title and glyph. A font height of 17 gives a row 49 high.
    return QSize(metrics.horizontalAdvance(text()) + 16 + glyphSize, metrics.height() + 2 * verticalPadding);
}

QSize SettingsLinkRow::minimumSizeHint() const {
    // Keeps layouts from squeezing the row below its hint, where the title would run into the
    // glyph.
    return sizeHint();
}

void SettingsLinkRow::paintLabel(QPainter &painter, const QRectF &rect) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    painter.setPen(ThemePalette::primaryText().resolved(scheme));
    painter.setFont(font());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    const QRectF glyph(rect.right() - glyphSize, rect.center().y() - glyphSize / 2.0, glyphSize, glyphSize);
    TintedGlyph::paint(painter, glyph, m_glyph, ThemePalette::secondaryText().resolved(scheme));
    if (hasFocus()) {
        QColor ring = ThemePalette::accent().resolved(scheme);
        painter.setPen(QPen(ring, 1));
        // This is the lower edge of the centred text line, not the font's baseline: in a row 49
        // high with a font height of 17 it lies at 33.
        const qreal baseline = rect.center().y() + QFontMetrics(font()).height() / 2.0;
        painter.drawLine(QPointF(rect.left(), baseline),
                         QPointF(rect.left() + QFontMetrics(font()).horizontalAdvance(text()), baseline));
    }
}
