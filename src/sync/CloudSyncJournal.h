#pragma once

#include "sync/CloudSyncDate.h"
#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncPayload.h"
#include "sync/CloudSyncReadResult.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// What this computer remembers of synchronisation: one entry per record key ever synchronised
// (deletion markers included), the sync account the entries belong to and the format version.
struct CloudSyncJournal {
    // The payload of every item and collection that takes part in synchronisation, by record key.
    using Snapshot = QHash<QString, CloudSyncPayload>;

    // 1 is the only version written and accepted.
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    std::optional<QString> accountID;
    // The dictionary key always equals the entry's key.
    QHash<QString, CloudSyncEntry> entries;

    // Folds a snapshot of the store into the entries. A key whose payload changed, appeared or
    // vanished (then a deletion marker) gets a new entry with a new revision, made at `now` or 1 ms
    // after the previous version, whichever is later, so versions of a key always move forward
    // even when the clock is set back. Unchanged keys keep their entries; nothing is removed.
    // Answers whether any entry changed.
    bool update(const Snapshot &snapshot, CloudSyncDate now);

    // The payloads of the entries that carry one, by key: the journal's view of the store.
    Snapshot currentPayloads() const;
    // Whether currentPayloads() would equal the snapshot, without building it.
    bool holdsPayloads(const Snapshot &snapshot) const;
    // The entry keys in ascending text order: every collection before every item.
    QStringList sortedKeys() const;

    // Compact JSON with the entries in key order, so that an unchanged journal gives the same bytes.
    QByteArray toJson() const;
    static CloudSyncReadResult<CloudSyncJournal> fromJson(const QByteArray &bytes);

    friend bool operator==(const CloudSyncJournal &a, const CloudSyncJournal &b) = default;
};
