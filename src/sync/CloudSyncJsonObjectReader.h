#pragma once

#include "sync/CloudSyncDate.h"
#include "sync/CloudSyncDecodingError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Typed access to the members of one JSON object of sync data. A missing member and a null read as
// absent; a required member that is absent, or a member of the wrong type, records an error (the
// first one wins) and reads as a default. The caller checks error() once at the end.
class CloudSyncJsonObjectReader {
public:
    // context names the object in error texts, such as "entry" or "payload".
    CloudSyncJsonObjectReader(const QJsonObject &object, QString context)
        : m_object(object)
        , m_context(std::move(context)) {}

    std::optional<QString> optionalString(QLatin1StringView name);
    QString requiredString(QLatin1StringView name);
    std::optional<bool> optionalBool(QLatin1StringView name);
    std::optional<QUuid> optionalUuid(QLatin1StringView name);
    QUuid requiredUuid(QLatin1StringView name);
    std::optional<QList<QUuid>> optionalUuidList(QLatin1StringView name);
    std::optional<CloudSyncDate> optionalDate(QLatin1StringView name);
    CloudSyncDate requiredDate(QLatin1StringView name);
    qint64 requiredInteger(QLatin1StringView name);
    // The member as an object, or absent; anything else but null is an error.
    std::optional<QJsonObject> optionalObject(QLatin1StringView name);
    QJsonObject requiredObject(QLatin1StringView name);

    void fail(const QString &reason);
    const std::optional<CloudSyncDecodingError> &error() const { return m_error; }

private:
    // The member's value, or nothing for a missing member or null.
    std::optional<QJsonValue> present(QLatin1StringView name) const;
    void missing(QLatin1StringView name);
    void wrongType(QLatin1StringView name, const char *expected);
    std::optional<CloudSyncDate> dateOf(QLatin1StringView name, const QJsonValue &value);

    QJsonObject m_object;
    QString m_context;
    std::optional<CloudSyncDecodingError> m_error;
};
