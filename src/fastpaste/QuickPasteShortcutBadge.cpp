/*
 * Paints a key cap with two centred lines of text. The setters store what to show and schedule a
 * repaint; paintEvent then draws from that state. The constructor and paintEvent take the same
 * outsets, one to size the widget and the other to place the cap inside it, so the two must change
 * together or the shadow is clipped.
 */
#include "fastpaste/QuickPasteShortcutBadge.h"

#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QFontDatabase>
#include <QPainter>

QuickPasteShortcutBadge::QuickPasteShortcutBadge(QWidget *parent)
    : QWidget(parent) {
    // The cap itself is 32 by 28; the room around it is for its outline and shadow.
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(true);
    setFixedSize(badgeWidth + outsets.left() + outsets.right(),
                 badgeHeight + outsets.top() + outsets.bottom());
    // Mouse events go on to the widget underneath, so the badge takes no clicks from it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuickPasteShortcutBadge::setDigit(int digit) {
    // An unchanged value returns before update(), so setting the same digit repeatedly costs no
    // repaint.
    if (digit == m_digit)
        return;
    m_digit = digit;
    update();
}

void QuickPasteShortcutBadge::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QMargins QuickPasteShortcutBadge::capMargins() {
    return ShapeSurfaceShadowStyle::outsets(true);
}

QSize QuickPasteShortcutBadge::sizeHint() const {
    return size();
}

void QuickPasteShortcutBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(true);
    const QRectF cap(outsets.left(), outsets.top(), badgeWidth, badgeHeight);
    const SurfaceShadowStyle style(cornerRadius, ThemePalette::surfaceOutline(), true);
    // Shadows come first so that the fill covers what falls inside the cap; the outline is painted
    // last, over the fill's edge.
    style.paintShadows(painter, cap, scheme);
    painter.fillPath(style.shape().path(cap), ThemePalette::controlBackground().resolved(scheme));

    const QColor ink =
        (m_selected ? ThemePalette::emphasizedIcon() : ThemePalette::mutedIcon()).resolved(scheme);
    painter.setPen(ink);
    // "Ctrl" over the digit: the Linux name of the key, small enough to leave the digit its size.
    QFont modifier = font();
    modifier.setPixelSize(8);
    modifier.setWeight(QFont::DemiBold);
    modifier.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    QFont digit = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digit.setPixelSize(12);
    digit.setWeight(QFont::Bold);
    const QFontMetricsF modifierMetrics(modifier);
    const QFontMetricsF digitMetrics(digit);
    const qreal gap = 0;
    // Cap heights are enough because neither line has descenders. With cap heights of 6 and 9 the
    // block is 18 high, which leaves 5 above and below it in the 28 high cap.
    const qreal total = modifierMetrics.capHeight() + 3 + digitMetrics.capHeight();
    const qreal top = cap.center().y() - total / 2;
    painter.setFont(modifier);
    const QString ctrl = QStringLiteral("Ctrl");
    // drawText places the baseline at the given point, hence the cap height added to the top.
    painter.drawText(QPointF(cap.center().x() - modifierMetrics.horizontalAdvance(ctrl) / 2,
                             top + modifierMetrics.capHeight()),
                     ctrl);
    painter.setFont(digit);
    const QString number = QString::number(m_digit);
    painter.drawText(QPointF(cap.center().x() - digitMetrics.horizontalAdvance(number) / 2,
                             top + modifierMetrics.capHeight() + 3 + gap + digitMetrics.capHeight()),
                     number);
    style.paintOutline(painter, cap, scheme);
}
