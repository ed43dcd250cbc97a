#pragma once

#include "platform/store/StoreResult.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>

class ModelContext;
class Predicate;
struct FetchRequest;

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
    // The share of the saved row of this key and time, read without the row itself, whose text may
    // take megabytes that SQLite would walk to reach the columns after it: the counted values come
    // from the index of the items' times, which holds them, and the collections from the
    // memberships. Nothing inside when no saved row has that key and time (the time has changed
    // since, or the row is gone or set aside).
    static StoreResult<std::optional<SidebarHistoryCounts>> fetchSaved(ModelContext &context, qint64 key,
                                                                       const QDateTime &timestamp);

    // Adds (sign 1) or takes away (sign -1) another tally; keys that reach 0 go.
    void add(const SidebarHistoryCounts &other, int sign);
    bool operator==(const SidebarHistoryCounts &other) const = default;

    // A source name of only spaces (Unicode space separators) and tabs is no application; line
    // breaks are not blank.
    static bool isBlankApplicationName(const QString &name);
    // The application names, ordered by code point (UTF-32 after canonical composition, so a name
    // outside the Basic Multilingual Plane sorts by its code point, not by its UTF-16 units).
    QStringList applicationNames() const;

private:
    void addItems(const QVariant &contentType, const QVariant &sourceApp, bool pinned, qint64 count);
    std::optional<StoreError> addCollections(ModelContext &context, const FetchRequest &items);
};
