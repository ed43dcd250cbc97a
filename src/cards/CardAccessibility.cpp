/*
 * Works out what a screen reader is told about a card from the card's state and displayed texts
 * alone. parts() decides which elements exist at the moment, name() and role() describe each of
 * them, and cardName() builds the label of the card as a whole. Nothing is stored between calls.
 */
#include "cards/CardAccessibility.h"

#include <QStringList>

QList<CardAccessibility::Part> CardAccessibility::parts(bool hovered, bool editing, bool pinned) {
    // Hovering takes precedence over the pin: a hovered pinned card lists its buttons and no
    // badge, and its pinned state is then heard through the name "Unpin item".
    if (hovered)
        return editing ? QList<Part>{Part::menuButton}
                       : QList<Part>{Part::deleteButton, Part::pinButton, Part::menuButton};
    if (pinned && !editing)
        return {Part::pinnedBadge};
    return {};
}

QString CardAccessibility::name(Part part, bool pinned) {
    switch (part) {
    case Part::deleteButton:
        return QStringLiteral("Delete item");
    case Part::pinButton:
        return pinned ? QStringLiteral("Unpin item") : QStringLiteral("Pin item");
    case Part::menuButton:
        return QStringLiteral("Item actions");
    case Part::pinnedBadge:
        return QStringLiteral("Pinned item");
    }
    return QString();
}

QAccessible::Role CardAccessibility::role(Part part) {
    return part == Part::pinnedBadge ? QAccessible::Graphic : QAccessible::Button;
}

QString CardAccessibility::cardName(StorageContentType preview, const QString &previewText,
                                    const QString &title, bool showsPicture, const QString &sourceApp,
                                    const QString &timeText) {
    QString content = !previewText.isEmpty() ? previewText : title;
    // Line breaks and runs of spaces become single spaces before measuring, so the limit counts
    // only what is read out. 161 characters are cut to 160, less any space at the cut, plus an
    // ellipsis.
    content = content.simplified();
    if (content.size() > maximumPreviewCharacters)
        content = content.left(maximumPreviewCharacters).trimmed() + QChar(0x2026);
    if (content.isEmpty() && showsPicture)
        content = preview == StorageContentType::link ? QStringLiteral("Link") : QStringLiteral("Image");
    QStringList parts;
    // Empty parts are skipped so that no stray comma is read: "Note", no application and "2m" give
    // "Note, 2m".
    for (const QString &part : {content, sourceApp.simplified(), timeText})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}
