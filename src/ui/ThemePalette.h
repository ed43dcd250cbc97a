#pragma once

#include "ui/ThemeColor.h"

#include <QLinearGradient>
#include <QList>
#include <QString>

// The one set of named colours every window draws with. Each colour is made once, on first use,
// and never replaced; roles that share a colour return the very same object. Most colours are
// adaptive (resolved for the scheme of the widget being painted), a few are fixed.
namespace ThemePalette {

// Surfaces and backgrounds
const ThemeColor &windowBackground();
const ThemeColor &panelBackground();
const ThemeColor &surfaceOutline();
const ThemeColor &border();
const ThemeColor &groupedSectionBackground();
const ThemeColor &cardPreviewBackground();
const ThemeColor &textPreviewBackground();
const ThemeColor &codePreviewBackground();
const ThemeColor &raisedBackground();
const ThemeColor &controlBackground();
const ThemeColor &controlPressedBackground();
const ThemeColor &controlShadow();
const ThemeColor &hoverHighlight();
const ThemeColor &selectedRowBackground();
const ThemeColor &clear();
const ThemeColor &insetBackground();

// Text, glyphs and outlines
const ThemeColor &primaryText();
const ThemeColor &mutedText();
const ThemeColor &secondaryText();
const ThemeColor &codeText();
const ThemeColor &iconTint();
const ThemeColor &selectedIconTint();
const ThemeColor &selectedOutline();
const ThemeColor &swatchCheckmark();
const ThemeColor &updateShimmerHighlight();
const ThemeColor &modalBackdrop();
const ThemeColor &white();
const ThemeColor &black();

// The collection colours, also status colours elsewhere.
const ThemeColor &red();
const ThemeColor &orange();
const ThemeColor &yellow();
const ThemeColor &green();
const ThemeColor &blue();
const ThemeColor &indigo();
const ThemeColor &purple();
const ThemeColor &pink();
const ThemeColor &brown();

// Roles that share one of the colours above (the same object).
const ThemeColor &cardSurface();        // cardPreviewBackground
const ThemeColor &textCardBackground(); // textPreviewBackground
const ThemeColor &codeCardBackground(); // codePreviewBackground
const ThemeColor &raisedSurface();      // raisedBackground
const ThemeColor &selectionOutline();   // selectedOutline
const ThemeColor &selectedText();       // selectedIconTint
const ThemeColor &emphasizedIcon();     // selectedIconTint
const ThemeColor &mutedIcon();          // iconTint
const ThemeColor &subtleFill();         // insetBackground
const ThemeColor &subtleShade();        // insetBackground
const ThemeColor &contrast();           // swatchCheckmark
const ThemeColor &accent();             // blue
const ThemeColor &warning();            // orange

} // namespace ThemePalette

// One colour a user can give a collection: its name, the text stored in colorHex (the light value)
// and the adaptive palette colour.
struct CollectionColorChoice {
    QString name;
    QString hex;
    ThemeColor color;
};

// The nine collection colours, in the order they are offered: Red, Orange, Yellow, Green, Blue,
// Indigo, Purple, Pink, Brown.
const QList<CollectionColorChoice> &collectionColorChoices();

// The fill of the dashboard's empty-state illustration: five fixed stops from the top edge to the
// bottom edge of whatever it fills (object bounding mode).
const QLinearGradient &emptyStateIllustrationGradient();
