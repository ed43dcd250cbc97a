#include "sync/CloudSyncPassMerge.h"

#include "sync/CloudSyncRecordKey.h"

#include <QHash>
#include <QSet>

#include <algorithm>

std::optional<QList<CloudSyncEntry>> CloudSyncPassMerge::merge(const QList<CloudSyncEntry> &remote,
                                                               CloudSyncJournal &journal,
                                                               std::vector<bool> *equal) {
    // Per remote entry: differs from the journal's, equal, or equal with texts of its own.
    enum class Match : char { differs, equal, equalApart };
    std::vector<Match> match(size_t(remote.size()), Match::differs);
    for (qsizetype i = 0; i < remote.size(); ++i) {
        const CloudSyncEntry &entry = remote[i];
        // An entry equal to the journal's own was valid when the journal took it; checking it
        // again would scan every synchronised text for secrets on every pass.
        const auto local = journal.entries.constFind(entry.key);
        if (local != journal.entries.cend() && local->modifiedAt == entry.modifiedAt &&
            local->revision == entry.revision && local->payload == entry.payload) {
            const bool apart = entry.payload && !local->payload->sharesTextsWith(*entry.payload);
            match[size_t(i)] = apart ? Match::equalApart : Match::equal;
            continue;
        }
        if (!entry.isValid())
            return std::nullopt;
    }
    if (equal)
        equal->assign(size_t(remote.size()), false);
    QList<CloudSyncEntry> winners;
    for (qsizetype i = 0; i < remote.size(); ++i) {
        const CloudSyncEntry &entry = remote[i];
        if (match[size_t(i)] != Match::differs) {
            // Neither wins. The journal takes the remote texts, which the transport keeps from
            // fetch to fetch: the next pass compares the same objects instead of every text.
            if (equal)
                (*equal)[size_t(i)] = true;
            // (Only then written to: a journal that shares already is not copied.)
            if (match[size_t(i)] == Match::equalApart)
                journal.entries.find(entry.key)->payload = entry.payload;
            continue;
        }
        const auto local = journal.entries.constFind(entry.key);
        bool wins;
        if (local == journal.entries.cend()) {
            wins = true;
        } else if (local->modifiedAt == entry.modifiedAt) {
            // Every computer holding the same two versions picks the same one: the greater revision.
            wins =
                CloudSyncRecordKey::uuidText(local->revision) < CloudSyncRecordKey::uuidText(entry.revision);
        } else {
            wins = entry.modifiedAt > local->modifiedAt;
        }
        if (wins) {
            journal.entries.insert(entry.key, entry);
            winners.append(entry);
        }
    }
    return winners;
}

CloudSyncPassMerge CloudSyncPassMerge::compute(CloudSyncJournal journal,
                                               const CloudSyncJournal::Snapshot &snapshot,
                                               const QList<CloudSyncEntry> &remote, CloudSyncDate now) {
    CloudSyncPassMerge result;
    result.journalChanged = journal.update(snapshot, now);
    std::vector<bool> equal;
    result.winners = merge(remote, journal, &equal);
    if (!result.winners) {
        result.journal = std::move(journal);
        return result;
    }
    if (!result.winners->isEmpty())
        result.journalChanged = true;

    // Keys the merge found equal to their remote records need no upload; the rest are compared
    // with what the remote side holds. Remote keys are unique (each is its record's name), so
    // when as many were equal as the journal has keys, every key was.
    const qsizetype equalCount = std::count(equal.cbegin(), equal.cend(), true);
    QStringList candidates;
    if (equalCount != journal.entries.size()) {
        QSet<QString> sameAsRemote;
        sameAsRemote.reserve(equalCount);
        for (qsizetype i = 0; i < remote.size(); ++i) {
            if (equal[size_t(i)])
                sameAsRemote.insert(remote[i].key);
        }
        for (auto it = journal.entries.cbegin(); it != journal.entries.cend(); ++it) {
            if (!sameAsRemote.contains(it.key()))
                candidates.append(it.key());
        }
    }
    if (!candidates.isEmpty()) {
        QHash<QString, const CloudSyncEntry *> remoteByKey;
        remoteByKey.reserve(remote.size());
        for (const CloudSyncEntry &entry : remote)
            remoteByKey.insert(entry.key, &entry);
        candidates.removeIf([&](const QString &key) {
            const CloudSyncEntry *held = remoteByKey.value(key);
            return held && *held == *journal.entries.constFind(key);
        });
        std::sort(candidates.begin(), candidates.end());
    }
    result.uploads = std::move(candidates);
    result.sharedSnapshot = withJournalTexts(snapshot, journal);
    result.journal = std::move(journal);
    return result;
}

std::optional<CloudSyncJournal::Snapshot>
CloudSyncPassMerge::withJournalTexts(const CloudSyncJournal::Snapshot &snapshot,
                                     const CloudSyncJournal &journal) {
    // Looked for first, then taken: a snapshot that shares everything already is not copied.
    QList<QString> keys;
    QList<const CloudSyncPayload *> taken;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const auto entry = journal.entries.constFind(it.key());
        if (entry == journal.entries.cend() || !entry->payload || it->sharesTextsWith(*entry->payload) ||
            !(*it == *entry->payload))
            continue;
        keys.append(it.key());
        taken.append(&*entry->payload);
    }
    if (keys.isEmpty())
        return std::nullopt;
    CloudSyncJournal::Snapshot shared = snapshot;
    for (qsizetype i = 0; i < keys.size(); ++i)
        shared[keys[i]] = *taken[i];
    return shared;
}
