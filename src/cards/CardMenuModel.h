#pragma once

#include <QList>
#include <QString>

// The entries of a card's menus (the menu button's and the context menu's are the same), as plain
// data: built anew at every opening, so they always show the item's latest state.
class CardMenuModel {
public:
    enum class Action {
        copy,
        openInBrowser,
        copyPlainText,
        appendToPreviousTextItem,
        manageCollections,
        togglePin,
        separator,
        deleteItem,
    };

    struct State {
        bool isPinned = false;
        // A text-like item with text.
        bool canUsePlainTextActions = false;
        // There is a previous text item to append to (and it is another item).
        bool canAppendToPreviousTextItem = false;
        // The item has an http or https address to open.
        bool canOpenInBrowser = false;
    };

    struct Entry {
        Action action = Action::separator;
        QString title;
        // The glyph drawn beside the title; empty for the separator.
        QString iconName;
        bool enabled = true;
        bool destructive = false;
        // Runs on a later turn of the event loop, once the menu has closed: the actions that
        // open a window or change what the card shows (and may take the card away).
        bool deferred = false;
    };

    static QList<Entry> entries(const State &state);
};
