/*
 * Draws a checkable button as a small picture of an appearance with its name beneath. paintLabel()
 * lays out picture, outline, focus ring and text downwards from the top of its rectangle with the
 * distances that sizeHint() reserves, so the two have to change together. The selection is the
 * button's checked state: nextCheckState() is empty, so a click leaves it alone and the owner sets
 * it through setSelected().
 */
#include "settings/SettingsAppearanceTile.h"

#include "settings/SettingsAccessibility.h"
#include "settings/SettingsAppearancePreview.h"
#include "settings/SettingsControls.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int labelSpacing = 8;
constexpr qreal previewRadius = 6;

} // namespace

SettingsAppearanceTile::SettingsAppearanceTile(AppAppearanceMode mode, QWidget *parent)
    : PressFeedbackButton(label(mode), parent)
    , m_mode(mode) {
    SettingsAccessibility::install();
    setCheckable(true);
    SettingsControls::prepareControl(this, label(mode) + QStringLiteral(" appearance"), 14);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SettingsAppearanceTile::label(AppAppearanceMode mode) {
    switch (mode) {
    case AppAppearanceMode::system:
        return QStringLiteral("Auto");
    case AppAppearanceMode::light:
        return QStringLiteral("Light");
    case AppAppearanceMode::dark:
        // Dark leaves the switch for the last return, so the function returns a string on every
        // path.
        break;
    }
    return QStringLiteral("Dark");
}

void SettingsAppearanceTile::setSelected(bool selected) {
    setChecked(selected);
    update();
}

void SettingsAppearanceTile::focusInEvent(QFocusEvent *event) {
    // The old value goes in as well, because some focus reasons keep what was shown before.
    m_showsFocusRing = SettingsControls::showsFocusRing(event->reason(), m_showsFocusRing);
    PressFeedbackButton::focusInEvent(event);
}

QSize SettingsAppearanceTile::sizeHint() const {
    // Room for the focus ring around the picture.
    return QSize(previewSize.width() + 6,
                 previewSize.height() + 3 + labelSpacing + QFontMetrics(font()).height());
}

void SettingsAppearanceTile::paintLabel(QPainter &painter, const QRectF &rect) {
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    // Centred across and 3 down from the top; with a height of 55 the picture ends at 58 and the
    // label starts at 66.
    const QRectF preview(rect.center().x() - previewSize.width() / 2.0, rect.top() + 3, previewSize.width(),
                         previewSize.height());
    QPainterPath shape;
    shape.addRoundedRect(preview, previewRadius, previewRadius);
    // The rounded clip has to be undone before the focus ring and the label, which lie outside the
    // picture and would be cut away.
    painter.save();
    painter.setClipPath(shape);
    SettingsAppearancePreview::paint(painter, preview, m_mode);
    painter.restore();

    const qreal border = isSelected() ? 2 : 1;
    painter.setPen(
        QPen((isSelected() ? ThemePalette::accent() : ThemePalette::border()).resolved(scheme), border));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width to keep the outline within
    // the picture: a width of 2 gives an inset of 1 and a radius of 5.
    const QRectF inner = preview.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.drawRoundedRect(inner, previewRadius - border / 2, previewRadius - border / 2);
    if (hasFocus() && m_showsFocusRing) {
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme).lighter(130), 2));
        painter.drawRoundedRect(preview.adjusted(-3, -3, 3, 3), previewRadius + 3, previewRadius + 3);
    }

    painter.setPen(
        (isSelected() ? ThemePalette::primaryText() : ThemePalette::secondaryText()).resolved(scheme));
    painter.setFont(font());
    painter.drawText(QRectF(rect.left(), preview.bottom() + labelSpacing, rect.width(),
                            rect.bottom() - preview.bottom() - labelSpacing),
                     Qt::AlignHCenter | Qt::AlignTop, text());
}
