/*
 * Measures and paints a button that consists of an icon, a text or both. sizeHint() and
 * paintLabel() add up the same parts, so a change to the spacing or the fonts in one has to be
 * made in the other. paintEvent() sets the press transform first, which scales overrides of
 * paintLabel() as well.
 */
#include "ui/PressFeedbackButton.h"

#include "ui/ButtonPressTracker.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

PressFeedbackButton::PressFeedbackButton(QWidget *parent)
    : PressFeedbackButton(QString(), parent) {}

PressFeedbackButton::PressFeedbackButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_press(new ButtonPressTracker(this)) {
    setText(text);
    setProperty(PressFeedbackPrimitiveButtonStyle::ownFeedbackProperty, true);
}

QSize PressFeedbackButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    qreal height = text().isEmpty() ? 0 : metrics.height();
    if (!icon().isNull()) {
        // The spacing counts only between an icon and a text. A 16 by 16 icon with a text 40.3
        // wide and 15 high gives 62.3 by 16, rounded up to 63 by 16.
        width += iconSize().width() + (text().isEmpty() ? 0 : iconTextSpacing);
        height = std::max<qreal>(height, iconSize().height());
    }
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void PressFeedbackButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(m_press->feedback().transform(QRectF(rect())));
    paintLabel(painter, QRectF(rect()));
}

void PressFeedbackButton::paintLabel(QPainter &painter, const QRectF &rect) {
    const QFontMetricsF metrics(font());
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const bool hasIcon = !icon().isNull();
    const qreal width =
        (hasIcon ? iconSize().width() : 0) + (hasIcon && textWidth > 0 ? iconTextSpacing : 0) + textWidth;
    // Icon and text are centred as one block: a label 62 wide in a button 100 wide starts 19 from
    // the left.
    qreal x = rect.center().x() - width / 2;
    if (hasIcon) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatioF(), mode);
        painter.drawPixmap(QPointF(x, rect.center().y() - iconSize().height() / 2.0), pixmap);
        x += iconSize().width() + iconTextSpacing;
    }
    if (textWidth > 0) {
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        // The extra point of width keeps rounding from cutting off the end of the text.
        painter.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}
