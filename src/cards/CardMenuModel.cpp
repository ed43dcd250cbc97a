/*
 * Builds the menu in display order from a snapshot of the item's state. Copying, collections,
 * pinning and deleting are offered in every state, while the browser and plain-text entries are
 * left out when they don't apply.
 */
#include "cards/CardMenuModel.h"

QList<CardMenuModel::Entry> CardMenuModel::entries(const State &state) {
    QList<Entry> entries;
    entries.append({Action::copy, QStringLiteral("Copy"), QStringLiteral("copy")});
    if (state.canOpenInBrowser)
        entries.append(
            {Action::openInBrowser, QStringLiteral("Open in Browser"), QStringLiteral("LinkCircle")});
    if (state.canUsePlainTextActions) {
        entries.append(
            {Action::copyPlainText, QStringLiteral("Copy as Plain Text"), QStringLiteral("Plaintext")});
        // Unlike the entries that are left out, this one stays visible but disabled when there is
        // nothing to append to.
        entries.append({Action::appendToPreviousTextItem, QStringLiteral("Append to Previous Text Item"),
                        QStringLiteral("Previoustext"), state.canAppendToPreviousTextItem});
    }
    // The trailing values are enabled, destructive and deferred, in the order the struct declares
    // them.
    entries.append({Action::manageCollections, QStringLiteral("Manage Collections"), QStringLiteral("Folder"),
                    true, false, true});
    entries.append({.action = Action::togglePin,
                    .title = state.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                    .iconName = state.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                    .deferred = true});
    entries.append({Action::separator});
    entries.append(
        {Action::deleteItem, QStringLiteral("Delete"), QStringLiteral("Delete"), true, true, true});
    return entries;
}
