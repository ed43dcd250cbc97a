/*
 * Builds the first-start cards as items that the caller still has to insert.
 * makeFirstRunExampleItems() fixes the order, types, texts and source names, and passes each
 * card's position on to makeFirstRunExampleItem(), which turns it into a timestamp. The source
 * names used there appear again in firstRunExampleSourceApps(), so the two lists have to change
 * together.
 */
#include "model/FirstRunExampleCards.h"

#include "platform/system/BuildConfig.h"

#include <QUuid>

namespace FirstRunExampleCards {

QString welcomeText() {
    return QStringLiteral(
        "Welcome to Kestrova\n\nHover over this card and press Ctrl+C to copy it. Then paste "
        "anywhere with Ctrl+V.\n\nUse your Fast Paste shortcut to quickly find and reuse your "
        "clipboard items.");
}

QString pinningTipText() {
    // The escapes for the menu's three dots are outside ASCII, hence the decoding as UTF-8.
    return QString::fromUtf8(
        "Keep the important things close\n\nPin this card to keep it at the top of your "
        "history.\n\nTo organize an item, open its \u2022\u2022\u2022 menu and choose Manage "
        "Collections.");
}

QString linkText() {
    return QString::fromUtf8(BuildConfig::productUrl);
}

} // namespace FirstRunExampleCards

// With a reference time of 12:00:00, index 0 keeps 12:00:00 and index 3 gets 11:59:57. A list
// ordered by time, newest first, therefore shows the cards in index order.
ItemPtr makeFirstRunExampleItem(qint64 index, const QString &contentType, const QString &text,
                                const QString &sourceApp, const QDateTime &now) {
    // The one initialiser counts the text's UTF-8 bytes as the stored byte count.
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = contentType,
                         .textContent = text,
                         .sourceApp = sourceApp,
                         .timestamp = now.addSecs(-index)});
}

QList<ItemPtr> makeFirstRunExampleItems(const QDateTime &now) {
    const QString text = StorageContentTypes::rawValue(StorageContentType::text);
    return {
        makeFirstRunExampleItem(0, text, FirstRunExampleCards::welcomeText(), QStringLiteral("Text Editor"),
                                now),
        makeFirstRunExampleItem(1, StorageContentTypes::rawValue(StorageContentType::link),
                                FirstRunExampleCards::linkText(), QStringLiteral("Web Browser"), now),
        makeFirstRunExampleItem(2, StorageContentTypes::rawValue(StorageContentType::color),
                                QStringLiteral("#A18AFC"), QStringLiteral("Color Picker"), now),
        makeFirstRunExampleItem(3, text, FirstRunExampleCards::pinningTipText(), QStringLiteral("Notes"),
                                now),
    };
}

const QSet<QString> &firstRunExampleSourceApps() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const QSet<QString> names{
        QStringLiteral("Text Editor"), QStringLiteral("Web Browser"), QStringLiteral("Color Picker"),
        QStringLiteral("Notes"),
        // Earlier versions credited their cards to these; those cards may still be in a history.
        QStringLiteral("TextEdit"), QStringLiteral("Safari"), QStringLiteral("Digital Color Meter")};
    return names;
}
