#pragma once

#include "model/Item.h"

#include <QList>
#include <QString>

class ItemSearchIndex;
class ModelContext;

// The Fast Paste panel's two store queries. Both stay fast with a long history (the search through
// the shared search index, the rest through the store's indexes), and both include the context's
// unsaved changes.
class QuickPasteItemQuery {
public:
    // The rows the panel shows: live items, newest first, at most `limit` (none when it is below
    // 1). A non-empty search text, used as typed (a lone space is a real filter), keeps the items
    // whose text or source app contains it, ignoring case; no other field is searched and pinned
    // items get no priority. The items come without their binary values (an image row never reads
    // its bytes) and read their text when first asked. A failed fetch is logged and shows nothing.
    // The whole history is searched: through `searchIndex` once it is read, else row by row.
    static QList<ItemPtr> filterItems(ModelContext &context, const QString &searchText, int limit,
                                      ItemSearchIndex *searchIndex = nullptr);

    // The item "Append to Previous Text Item" appends to: among the live items of type "text" (any
    // case) other than this one, the newest that is strictly older than it, else the newest of
    // them; nullptr when there is none or the fetch fails (logged).
    static ItemPtr previousTextItem(ModelContext &context, const Item &item);
};
