/*
 * Keeps a journal of entries in step with the local store and converts it to JSON and back.
 * update() compares a snapshot of payloads with the entries key by key and makes a new version
 * only where they differ. A key that vanished keeps its entry, without a payload, so the deletion
 * itself can be synchronised. currentPayloads() and holdsPayloads() pass over such markers.
 */
#include "sync/CloudSyncJournal.h"

#include "sync/CloudSyncJsonObjectReader.h"
#include "sync/CloudSyncJsonWriter.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

// In seconds, the unit of CloudSyncDate.
constexpr double oneMillisecond = 0.001;

} // namespace

// Returns whether any entry was added or replaced; a second call with the same snapshot changes
// nothing and returns false.
bool CloudSyncJournal::update(const Snapshot &snapshot, CloudSyncDate now) {
    bool changed = false;
    const auto store = [this, now, &changed](const QString &key,
                                             const std::optional<CloudSyncPayload> &payload,
                                             const CloudSyncEntry *previous) {
        // A new version must be dated after the one it replaces, even if the clock was set back.
        // With a previous date of 100 and now at 90 the result is 100.001; with now at 200 it is
        // 200.
        CloudSyncDate modifiedAt = now;
        if (previous) {
            const CloudSyncDate next = previous->modifiedAt.addingSeconds(oneMillisecond);
            if (next > modifiedAt)
                modifiedAt = next;
        }
        entries.insert(key, CloudSyncEntry{key, payload, modifiedAt, QUuid::createUuid()});
        changed = true;
    };
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const auto previous = entries.constFind(it.key());
        if (previous == entries.cend()) {
            // A marker whose key is back in the snapshot also counts as changed and gets a payload
            // again, dated after the deletion.
            store(it.key(), it.value(), nullptr);
        } else if (!previous->payload || !(*previous->payload == it.value())) {
            // store() overwrites this very element, so the old version is copied out first.
            const CloudSyncEntry before = *previous;
            store(it.key(), it.value(), &before);
        }
    }
    // Keys that vanished from the store become deletion markers; markers stay as they are. Every
    // key of the snapshot now carries a payload here, so when no more keys do, none vanished, and
    // counting is much quicker than looking each key up.
    qsizetype carrying = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->payload)
            ++carrying;
    }
    if (carrying == snapshot.size())
        return changed;
    // Collected first, because store() inserts into entries and must not do so while they are
    // being iterated.
    QList<CloudSyncEntry> vanished;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->payload && !snapshot.contains(it.key()))
            vanished.append(*it);
    }
    for (const CloudSyncEntry &previous : std::as_const(vanished))
        store(previous.key, std::nullopt, &previous);
    return changed;
}

CloudSyncJournal::Snapshot CloudSyncJournal::currentPayloads() const {
    Snapshot payloads;
    payloads.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->payload)
            payloads.insert(it.key(), *it->payload);
    }
    return payloads;
}

// The loop proves that every payload held here is in the snapshot and equal; the count then rules
// out extra keys. If the journal carries A and B and the snapshot A, B and C, the loop passes but
// 2 is not 3.
bool CloudSyncJournal::holdsPayloads(const Snapshot &snapshot) const {
    qsizetype carrying = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it->payload)
            continue;
        ++carrying;
        const auto held = snapshot.constFind(it.key());
        if (held == snapshot.cend() || !(*held == *it->payload))
            return false;
    }
    return carrying == snapshot.size();
}

// Sorting gives the JSON a stable order that does not depend on how the container iterates.
QStringList CloudSyncJournal::sortedKeys() const {
    QStringList keys = entries.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QByteArray CloudSyncJournal::toJson() const {
    QByteArray bytes;
    // 512 bytes an entry is only a starting capacity to save regrowth, not a limit.
    bytes.reserve(qsizetype(entries.size()) * 512);
    CloudSyncJsonWriter writer(bytes);
    writer.beginObject();
    writer.key(QLatin1StringView("version"));
    writer.integer(version);
    if (accountID) {
        writer.key(QLatin1StringView("accountID"));
        writer.string(*accountID);
    }
    writer.key(QLatin1StringView("entries"));
    writer.beginObject();
    for (const QString &key : sortedKeys()) {
        writer.key(key);
        entries.value(key).writeJson(writer);
    }
    writer.endObject();
    writer.endObject();
    return bytes;
}

// All or nothing: one unreadable entry fails the whole journal, so no partial one is returned.
CloudSyncReadResult<CloudSyncJournal> CloudSyncJournal::fromJson(const QByteArray &bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return CloudSyncDecodingError(QStringLiteral("the journal is not JSON (%1 at byte %2).")
                                          .arg(parseError.errorString())
                                          .arg(parseError.offset));
    if (!document.isObject())
        return CloudSyncDecodingError(QStringLiteral("the journal is not a JSON object."));
    CloudSyncJsonObjectReader reader(document.object(), QStringLiteral("journal"));
    CloudSyncJournal journal;
    journal.version = reader.requiredInteger(QLatin1StringView("version"));
    journal.accountID = reader.optionalString(QLatin1StringView("accountID"));
    const QJsonObject entries = reader.requiredObject(QLatin1StringView("entries"));
    // Checked before the entries are used, so that a failed read is not taken for an empty
    // journal.
    if (reader.error())
        return *reader.error();
    journal.entries.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isObject())
            return CloudSyncDecodingError(QStringLiteral("an entry of the journal is not an object."));
        auto entry = CloudSyncEntry::fromJson(it.value().toObject());
        if (!entry)
            return entry.error();
        // The key is written twice, as member name and inside the entry, and both must agree or a
        // lookup would return an entry that names another key.
        if (entry->key != it.key())
            return CloudSyncDecodingError(
                QStringLiteral("an entry of the journal is filed under another key."));
        journal.entries.insert(it.key(), std::move(entry).value());
    }
    return journal;
}
