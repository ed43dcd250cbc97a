#include "settings/SettingsSearchResultRow.h"

#include "settings/SettingsControls.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int padding = 16;
constexpr int lineSpacing = 4;
constexpr int chevronSize = 12;
constexpr qreal cornerRadius = 8;

} // namespace

SettingsSearchResultRow::SettingsSearchResultRow(const SettingsSearchEntry &entry, QWidget *parent)
    : PressFeedbackButton(entry.title, parent)
    , m_entry(entry) {
    SettingsControls::prepareControl(this, entry.title, 14);
    setAccessibleDescription(secondaryLine());
    setObjectName(QStringLiteral("settings-result-") + entry.id());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString SettingsSearchResultRow::secondaryLine() const {
    return m_entry.tab + QString::fromUtf8(" \u00B7 ") + m_entry.section;
}

QSize SettingsSearchResultRow::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width =
        std::max(metrics.horizontalAdvance(m_entry.title), metrics.horizontalAdvance(secondaryLine()));
    return QSize(width + 3 * padding + chevronSize, 2 * metrics.height() + lineSpacing + 2 * padding);
}

QSize SettingsSearchResultRow::minimumSizeHint() const {
    return QSize(3 * padding + chevronSize, sizeHint().height());
}

void SettingsSearchResultRow::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    PressFeedbackButton::keyPressEvent(event);
}

void SettingsSearchResultRow::paintLabel(QPainter &painter, const QRectF &rect) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemePalette::groupedSectionBackground().resolved(scheme));
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    if (hasFocus()) {
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    }

    const QFontMetrics metrics(font());
    const QRectF text = rect.adjusted(padding, padding, -(2 * padding + chevronSize), -padding);
    painter.setFont(font());
    painter.setPen(ThemePalette::primaryText().resolved(scheme));
    painter.drawText(QRectF(text.left(), text.top(), text.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_entry.title, Qt::ElideRight, int(text.width())));
    painter.setPen(ThemePalette::secondaryText().resolved(scheme));
    painter.drawText(
        QRectF(text.left(), text.top() + metrics.height() + lineSpacing, text.width(), metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(secondaryLine(), Qt::ElideRight, int(text.width())));
    const QRectF chevron(rect.right() - padding - chevronSize, rect.center().y() - chevronSize / 2.0,
                         chevronSize, chevronSize);
    TintedGlyph::paint(painter, chevron, QStringLiteral("chevron.right"),
                       ThemePalette::primaryText().resolved(scheme));
}
