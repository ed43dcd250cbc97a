/*
 * Defines the palette as functions that return references to statics built on first call. Three
 * macros write most of them: one for colours with a dark and a light value, one for colours that
 * are the same in both, and one for roles that call another function. Because each static is
 * reached through its function, a colour can be derived from another without relying on
 * initialisation order between globals. The collection choices and the illustration gradient at
 * the end are built the same way, the choices from the palette's own colours.
 */
#include "ui/ThemePalette.h"

#include "ui/HexColor.h"

// Function-local statics: each colour is built once, on first use, safely from any thread.
#define KESTROVA_ADAPTIVE(name, ...)                                                                         \
    const ThemeColor &name() {                                                                               \
        static const ThemeColor color = adaptiveColor(__VA_ARGS__);                                          \
        return color;                                                                                        \
    }
// The hex argument must be a bare string literal because QStringLiteral is applied here, unlike
// the adaptive macro, whose callers wrap their own.
#define KESTROVA_FIXED(name, hex)                                                                            \
    const ThemeColor &name() {                                                                               \
        static const ThemeColor color = ThemeColor::fixed(colorFromHex(QStringLiteral(hex)));                \
        return color;                                                                                        \
    }
// Holds no static of its own, so a role follows any change to its base colour.
#define KESTROVA_ROLE(name, base)                                                                            \
    const ThemeColor &name() {                                                                               \
        return base();                                                                                       \
    }

namespace ThemePalette {

// The dark value comes first and the light one second: #141414 for dark windows here, #F5F5F5 for
// light ones. Where both hex values agree, as in controlShadow, the pair of numbers after them is
// what separates the schemes.
KESTROVA_ADAPTIVE(windowBackground, QStringLiteral("#141414"), QStringLiteral("#F5F5F5"))
KESTROVA_ADAPTIVE(panelBackground, QStringLiteral("#181818"), QStringLiteral("#FFFFFF"))
KESTROVA_ADAPTIVE(surfaceOutline, QStringLiteral("#2F2F2F"), QStringLiteral("#E7E7E7"))
KESTROVA_ADAPTIVE(border, QStringLiteral("#2F2F2F"), QStringLiteral("#E9E9E9"))
KESTROVA_ADAPTIVE(groupedSectionBackground, QStringLiteral("#262626"), QStringLiteral("#F7F7F7"))
KESTROVA_ADAPTIVE(cardPreviewBackground, QStringLiteral("#262626"), QStringLiteral("#EFEFEF"))
KESTROVA_ADAPTIVE(textPreviewBackground, QStringLiteral("#2A2A2A"), QStringLiteral("#EFEFEF"))
KESTROVA_ADAPTIVE(codePreviewBackground, QStringLiteral("#20242A"), QStringLiteral("#E8EDF2"))
KESTROVA_ADAPTIVE(raisedBackground, QStringLiteral("#212121"), QStringLiteral("#F6F6F6"))
KESTROVA_ADAPTIVE(controlBackground, QStringLiteral("#242424"), QStringLiteral("#FFFFFF"))
KESTROVA_ADAPTIVE(controlPressedBackground, QStringLiteral("#2E2E2E"), QStringLiteral("#F6F6F6"))
KESTROVA_ADAPTIVE(controlShadow, QStringLiteral("#111111"), QStringLiteral("#111111"), 1.0, 0.2)
KESTROVA_ADAPTIVE(hoverHighlight, QStringLiteral("#FFFFFF"), QStringLiteral("#000000"), 0.05, 0.05)
KESTROVA_ADAPTIVE(selectedRowBackground, QStringLiteral("#2A2A2A"), QStringLiteral("#E6E6E6"))
KESTROVA_ADAPTIVE(insetBackground, QStringLiteral("#000000"), QStringLiteral("#000000"), 0.2, 0.05)

const ThemeColor &clear() {
    // Alpha 0 makes it invisible in either scheme.
    static const ThemeColor color = ThemeColor::fixed(QColor::fromRgbF(0, 0, 0, 0));
    return color;
}

KESTROVA_ADAPTIVE(primaryText, QStringLiteral("#FFFFFF"), QStringLiteral("#3B3B3B"))

const ThemeColor &mutedText() {
    // Derived from primaryText, so editing that colour changes this one too. The first call builds
    // primaryText if nothing has yet.
    static const ThemeColor color = primaryText().withOpacity(0.75);
    return color;
}

KESTROVA_FIXED(secondaryText, "#7E7E7E")
KESTROVA_ADAPTIVE(codeText, QStringLiteral("#EDEDED"), QStringLiteral("#3B3B3B"))
KESTROVA_ADAPTIVE(iconTint, QStringLiteral("#A6A6A6"), QStringLiteral("#707070"))
KESTROVA_ADAPTIVE(selectedIconTint, QStringLiteral("#F5F5F5"), QStringLiteral("#232323"))
KESTROVA_FIXED(selectedOutline, "#999999")
KESTROVA_ADAPTIVE(swatchCheckmark, QStringLiteral("#000000"), QStringLiteral("#FFFFFF"))
KESTROVA_ADAPTIVE(updateShimmerHighlight, QStringLiteral("#626262"), QStringLiteral("#BDBDBD"))
KESTROVA_FIXED(white, "#FFFFFF")
KESTROVA_FIXED(black, "#000000")

const ThemeColor &modalBackdrop() {
    // Black in both schemes, since black() is fixed; 0.45 leaves what lies beneath visible.
    static const ThemeColor color = black().withOpacity(0.45);
    return color;
}

// The light values of these nine are repeated as text in collectionColorChoices(), so the two
// places must be edited together: red has #FF383C here and in its row there.
KESTROVA_ADAPTIVE(red, QStringLiteral("#FE4245"), QStringLiteral("#FF383C"))
KESTROVA_ADAPTIVE(orange, QStringLiteral("#FF9230"), QStringLiteral("#FF8D28"))
KESTROVA_ADAPTIVE(yellow, QStringLiteral("#FFD601"), QStringLiteral("#FFCC01"))
KESTROVA_ADAPTIVE(green, QStringLiteral("#31D158"), QStringLiteral("#34C759"))
KESTROVA_ADAPTIVE(blue, QStringLiteral("#0391FF"), QStringLiteral("#0088FF"))
KESTROVA_ADAPTIVE(indigo, QStringLiteral("#6D7CFF"), QStringLiteral("#6155F5"))
KESTROVA_ADAPTIVE(purple, QStringLiteral("#DB35F2"), QStringLiteral("#CB30E0"))
KESTROVA_ADAPTIVE(pink, QStringLiteral("#FF375F"), QStringLiteral("#FF2D55"))
KESTROVA_ADAPTIVE(brown, QStringLiteral("#B78A66"), QStringLiteral("#AC7F5E"))

KESTROVA_ROLE(cardSurface, cardPreviewBackground)
KESTROVA_ROLE(textCardBackground, textPreviewBackground)
KESTROVA_ROLE(codeCardBackground, codePreviewBackground)
KESTROVA_ROLE(raisedSurface, raisedBackground)
KESTROVA_ROLE(selectionOutline, selectedOutline)
KESTROVA_ROLE(selectedText, selectedIconTint)
KESTROVA_ROLE(emphasizedIcon, selectedIconTint)
KESTROVA_ROLE(mutedIcon, iconTint)
KESTROVA_ROLE(subtleFill, insetBackground)
KESTROVA_ROLE(subtleShade, insetBackground)
KESTROVA_ROLE(contrast, swatchCheckmark)
KESTROVA_ROLE(accent, blue)
KESTROVA_ROLE(warning, orange)

} // namespace ThemePalette

#undef KESTROVA_ADAPTIVE
#undef KESTROVA_FIXED
#undef KESTROVA_ROLE

const QList<CollectionColorChoice> &collectionColorChoices() {
    using namespace ThemePalette;
    // Each row holds its own ThemeColor, copied from the palette when the list is first built. The
    // hex text is the light half only, so Blue lists #0088FF while its colour also carries #0391FF
    // for dark.
    static const QList<CollectionColorChoice> choices{
        {QStringLiteral("Red"), QStringLiteral("#FF383C"), red()},
        {QStringLiteral("Orange"), QStringLiteral("#FF8D28"), orange()},
        {QStringLiteral("Yellow"), QStringLiteral("#FFCC01"), yellow()},
        {QStringLiteral("Green"), QStringLiteral("#34C759"), green()},
        {QStringLiteral("Blue"), QStringLiteral("#0088FF"), blue()},
        {QStringLiteral("Indigo"), QStringLiteral("#6155F5"), indigo()},
        {QStringLiteral("Purple"), QStringLiteral("#CB30E0"), purple()},
        {QStringLiteral("Pink"), QStringLiteral("#FF2D55"), pink()},
        {QStringLiteral("Brown"), QStringLiteral("#AC7F5E"), brown()},
    };
    return choices;
}

const QLinearGradient &emptyStateIllustrationGradient() {
    static const QLinearGradient gradient = [] {
        QLinearGradient g(QPointF(0, 0), QPointF(0, 1));
        // In object mode the points are fractions of the filled shape, so (0,0) to (0,1) spans its
        // full height. On a shape 200 pixels tall the 0.23 stop falls at 46. Without this mode the
        // same points would mean a gradient one unit long in logical coordinates.
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0.0, colorFromHex(QStringLiteral("#FBD5C0")));
        g.setColorAt(0.23, colorFromHex(QStringLiteral("#D9A7DB")));
        g.setColorAt(0.5, colorFromHex(QStringLiteral("#A18AFC")));
        g.setColorAt(0.74, colorFromHex(QStringLiteral("#8DABF9")));
        g.setColorAt(1.0, colorFromHex(QStringLiteral("#6AC7F5")));
        return g;
    }();
    return gradient;
}
