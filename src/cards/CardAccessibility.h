#pragma once

#include "model/StorageContentType.h"

#include <QAccessible>
#include <QList>
#include <QString>

// What assistive technologies are told about a history card, which paints its buttons and badge
// itself: the parts on the card right now with their names and roles, and the card's own name
// from the texts it shows.
class CardAccessibility {
public:
    enum class Part { deleteButton, pinButton, menuButton, pinnedBadge };

    // The parts shown: the hover buttons while the pointer is over a card outside edit mode, the
    // menu button while hovered in either mode, the pinned badge on a pinned card at rest.
    static QList<Part> parts(bool hovered, bool editing, bool pinned);
    static QString name(Part part, bool pinned);
    static QAccessible::Role role(Part part);
    // Whether the part acts on a press (the badge only tells).
    static bool isPressable(Part part) { return part != Part::pinnedBadge; }

    // The card's name: what its preview says (the text, the title, or the kind of content when it
    // shows only a picture), then the source application and the time since the copy.
    static QString cardName(StorageContentType preview, const QString &previewText, const QString &title,
                            bool showsPicture, const QString &sourceApp, const QString &timeText);

    // A long preview is cut here; the rest is the details pane's to read.
    static constexpr int maximumPreviewCharacters = 160;
};
