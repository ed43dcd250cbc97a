#pragma once

#include "platform/store/StoreResult.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

class ModelContext;
class Predicate;

// The numbers behind the sidebar's rows, over live items (those without a deletion date).
struct SidebarHistoryCounts {
    qint64 total = 0;
    qint64 pinned = 0;
    QHash<QString, qint64> types;     // by contentType exactly as stored
    QHash<QString, qint64> apps;      // by sourceApp exactly as stored; blank names left out
    QHash<QUuid, qint64> collections; // by collection id; an item counts once per id

    // Asked of the store with grouped queries; no item is loaded. Unsaved changes take part.
    static StoreResult<SidebarHistoryCounts> fetch(ModelContext &context);
    // The same over the live items that also match `scope` (one item, for a change), from the saved
    // rows alone or with the unsaved changes.
    static StoreResult<SidebarHistoryCounts> fetch(ModelContext &context, const Predicate &scope,
                                                   bool includePendingChanges);

    // Adds (sign 1) or takes away (sign -1) another tally; keys that reach 0 go.
    void add(const SidebarHistoryCounts &other, int sign);
    bool operator==(const SidebarHistoryCounts &other) const = default;

    // A source name of only spaces (Unicode space separators) and tabs is no application; line
    // breaks are not blank.
    static bool isBlankApplicationName(const QString &name);
    // The application names, ordered by code point (UTF-32 after canonical composition, so a name
    // outside the Basic Multilingual Plane sorts by its code point, not by its UTF-16 units).
    QStringList applicationNames() const;
    static bool codePointLess(const QString &a, const QString &b);
};
