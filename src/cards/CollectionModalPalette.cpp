/*
 * Builds the swatch list from the shared collection colours, with hex text as the only identity,
 * and appends the given colour when its text is not found.
 */
#include "cards/CollectionModalPalette.h"

#include "ui/HexColor.h"
#include "ui/ThemePalette.h"

namespace CollectionModalPalette {

QString normalizedHex(const QString &hex) {
    return hex.trimmed().toUpper();
}

QList<Choice> choices(const QString &including) {
    QList<Choice> list;
    for (const CollectionColorChoice &entry : collectionColorChoices())
        list.append({entry.name, normalizedHex(entry.hex), entry.color});
    // Both sides pass through normalizedHex(), so " #ab12cd" matches a swatch stored as "#AB12CD",
    // while "AB12CD" does not and gets an entry of its own.
    const QString current = normalizedHex(including);
    const bool known =
        std::any_of(list.cbegin(), list.cend(), [&](const Choice &c) { return c.hex == current; });
    if (!known) {
        // A colour stored elsewhere (another device, an import) stays selectable as it is.
        list.append(
            {QStringLiteral("Current color, ") + current, current, ThemeColor::fixed(colorFromHex(current))});
    }
    return list;
}

} // namespace CollectionModalPalette
