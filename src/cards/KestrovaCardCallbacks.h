#pragma once

#include "model/Item.h"

#include <QUuid>

#include <functional>

// What a card reports to the view that owns it. A card is reused for other items, so every
// report names its item. Absent callbacks are skipped, except as noted.
struct KestrovaCardCallbacks {
    // A click outside edit mode: the owner selects the item.
    std::function<void(const ItemPtr &item)> onSelect;
    // A click in edit mode: the owner adds the item to its selection or takes it out.
    std::function<void(const ItemPtr &item)> onToggleSelection;
    // The owner deletes the item (hover button, menus, and after a local append).
    std::function<void(const ItemPtr &item)> onDelete;
    // While the pointer is over a card: its copy action, for the owner's copy shortcut; an empty
    // action withdraws the action of that item.
    std::function<void(const QUuid &id, const std::function<void()> &copyAction)> onHoverCopyActionChanged;
    std::function<void(const ItemPtr &item)> onCopyCompleted;
    std::function<void(const ItemPtr &item)> onCopyFailed;
    std::function<void(const ItemPtr &item)> onManageCollections;
    // The owner appends the item's text to `previous` and removes the item. Without it the card
    // appends by itself and then reports onDelete.
    std::function<void(const ItemPtr &item, const ItemPtr &previous)> onAppendToPreviousText;
    std::function<void(const ItemPtr &item)> onOpenInBrowserFailed;
};
