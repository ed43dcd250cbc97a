#pragma once

#include "sync/CloudSyncDate.h"
#include "sync/CloudSyncEntrySize.h"
#include "sync/CloudSyncPayload.h"
#include "sync/CloudSyncReadResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

class CloudSyncJsonWriter;

// One version of one synchronised item or collection: its record key, its payload (absent: it was
// deleted, a deletion marker), when this version was made and a random revision that decides
// between versions made at the same time.
struct CloudSyncEntry {
    QString key;
    std::optional<CloudSyncPayload> payload;
    CloudSyncDate modifiedAt;
    QUuid revision;

    // The largest encoded entry a record may carry.
    static constexpr qsizetype maximumEncodedSize = CloudSyncEntrySize::maximum;

    // Whether the entry may be accepted from another computer. With a payload: the key is the
    // payload's own record key (exact text), the payload passes the privacy filter, an item has a
    // synchronised content type and a time, a collection has a name that is not blank and a
    // colour. A deletion marker: the key is well formed. The date and revision are not examined.
    bool isValid() const;

    void writeJson(CloudSyncJsonWriter &writer) const;
    QByteArray toJson() const;
    static CloudSyncReadResult<CloudSyncEntry> fromJson(const QJsonObject &object);
    // Reads one entry from the bytes of a record.
    static CloudSyncReadResult<CloudSyncEntry> fromJson(const QByteArray &bytes);

    friend bool operator==(const CloudSyncEntry &a, const CloudSyncEntry &b) = default;
};
