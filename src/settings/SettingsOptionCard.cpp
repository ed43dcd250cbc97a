/*
 * Turns a toolbar button into a choice whose outline colour shows whether it is selected.
 * setSelected() updates the checked state and the button style together; calling setChecked()
 * alone would leave the outline as it was. Clicks do not change the state, because
 * nextCheckState() is empty.
 */
#include "settings/SettingsOptionCard.h"

#include "settings/SettingsAccessibility.h"
#include "ui/KeyboardFocusRing.h"
#include "ui/ThemePalette.h"

namespace {

DashboardToolbarButtonSpec cardSpec(const QString &title) {
    DashboardToolbarButtonSpec spec;
    spec.title = title;
    return spec;
}

} // namespace

SettingsOptionCard::SettingsOptionCard(const QString &title, QWidget *parent)
    : DashboardToolbarButton(cardSpec(title), parent) {
    SettingsAccessibility::install();
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Applies the unselected outline from the start, before any owner has set the choice.
    setSelected(false);
}

void SettingsOptionCard::setSelected(bool selected) {
    setChecked(selected);
    // Starts from the standard style each time, so only the stroke colour differs between the two
    // states.
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    style.strokeColor = selected ? ThemePalette::accent() : ThemePalette::border();
    setButtonStyle(style);
}

QString SettingsOptionCard::searchTitle(const QString &cardTitle) {
    if (cardTitle == QLatin1String("Center of Screen"))
        return QStringLiteral("Window Position");
    if (cardTitle == QLatin1String("Save Automatically"))
        return QStringLiteral("Capture Mode");
    // A card not listed above is found under its own title.
    return cardTitle;
}

void SettingsOptionCard::paintFocusRing(QPainter &painter, const QRectF &surface, ColorScheme scheme) const {
    // The ring's centre line 4.5 points inside the edge: a gap of 2.5 points from the outline, so
    // that the two read as two lines, never as one thicker outline.
    const qreal inset = KeyboardFocusRing::lineWidth / 2 + 3.5;
    KeyboardFocusRing::paint(painter, surface.adjusted(inset, inset, -inset, -inset),
                             DashboardToolbarButtonStyle::cornerRadius - inset, scheme);
}
