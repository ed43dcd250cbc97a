/*
 * Draws one search hit as a button and reports the size it needs. The constructor copies the
 * entry, and the size hints, the accessible description and the painting all read that copy.
 * Measuring and painting share the padding, spacing and chevron constants, so a layout change in
 * one has to be matched in the other.
 */
#include "settings/SettingsSearchResultRow.h"

#include "settings/SettingsControls.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int rowPadding = 16;
constexpr int lineSpacing = 4;
constexpr int rowChevronSize = 12;
constexpr qreal rowCornerRadius = 8;

} // namespace

SettingsSearchResultRow::SettingsSearchResultRow(const SettingsSearchEntry &entry, QWidget *parent)
    : PressFeedbackButton(entry.title, parent)
    , m_entry(entry) {
    SettingsControls::prepareControl(this, entry.title, 14);
    // The title alone does not tell where the setting lives, so the tab and section go into the
    // description.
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
    // Three paddings: left of the text, between text and chevron, right of the chevron. Text 100
    // wide gives 100 + 48 + 12 = 160; paintLabel() takes 16 and 44 off that again, leaving 100.
    return QSize(width + 3 * rowPadding + rowChevronSize,
                 2 * metrics.height() + lineSpacing + 2 * rowPadding);
}

QSize SettingsSearchResultRow::minimumSizeHint() const {
    // Counts no room for text, so the row can be squeezed to a width of 60; paintLabel() elides
    // both lines to fit.
    return QSize(3 * rowPadding + rowChevronSize, sizeHint().height());
}

void SettingsSearchResultRow::keyPressEvent(QKeyEvent *event) {
    // Enter on the keypad carries KeypadModifier, so that bit is masked out. With Shift, Ctrl or
    // the like held, the key goes to the base class.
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
    painter.drawRoundedRect(rect, rowCornerRadius, rowCornerRadius);
    if (hasFocus()) {
        // A stroke is centred on its path, so the 2 wide pen needs a path 1 inside the rect to
        // stay within it.
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), rowCornerRadius - 1, rowCornerRadius - 1);
    }

    const QFontMetrics metrics(font());
    const QRectF text =
        rect.adjusted(rowPadding, rowPadding, -(2 * rowPadding + rowChevronSize), -rowPadding);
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
    const QRectF chevron(rect.right() - rowPadding - rowChevronSize, rect.center().y() - rowChevronSize / 2.0,
                         rowChevronSize, rowChevronSize);
    TintedGlyph::paint(painter, chevron, QStringLiteral("chevron.right"),
                       ThemePalette::primaryText().resolved(scheme));
}
