/*
 * Turns the members of one JSON object into typed values for decoding sync data. A required reader
 * reports an absent member itself, then has the type checked, in several cases by its optional
 * twin. A failed read does not stop the caller: it yields nothing or a placeholder, such as an
 * empty string, a null UUID or 0, and leaves the reason in m_error. The values therefore count
 * only if error() is still empty after the last read, and the order of reads decides which of
 * several errors is reported.
 */
#include "sync/CloudSyncJsonObjectReader.h"

#include "sync/CloudSyncRecordKey.h"

#include <QJsonArray>

#include <cmath>

std::optional<QJsonValue> CloudSyncJsonObjectReader::present(QLatin1StringView name) const {
    const QJsonValue value = m_object.value(name);
    // QJsonObject::value gives Undefined for a name the object lacks, so both tests are needed to
    // treat {} and {"note": null} alike.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

void CloudSyncJsonObjectReader::fail(const QString &reason) {
    if (!m_error)
        m_error = CloudSyncDecodingError(reason);
}

void CloudSyncJsonObjectReader::missing(QLatin1StringView name) {
    // Both texts go in with a single arg call, so a "%2" inside the context is not taken for a
    // placeholder.
    fail(QStringLiteral("the %1 has no \"%2\".").arg(m_context, name));
}

void CloudSyncJsonObjectReader::wrongType(QLatin1StringView name, const char *expected) {
    fail(QStringLiteral("\"%1\" of the %2 is not %3.").arg(name, m_context, QLatin1String(expected)));
}

std::optional<QString> CloudSyncJsonObjectReader::optionalString(QLatin1StringView name) {
    const auto value = present(name);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(name, "a text");
        return std::nullopt;
    }
    return value->toString();
}

QString CloudSyncJsonObjectReader::requiredString(QLatin1StringView name) {
    if (!present(name)) {
        missing(name);
        return QString();
    }
    // An empty string comes back for a member that is "" as well as for one of the wrong type;
    // only the recorded error tells them apart.
    return optionalString(name).value_or(QString());
}

std::optional<bool> CloudSyncJsonObjectReader::optionalBool(QLatin1StringView name) {
    const auto value = present(name);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        wrongType(name, "true or false");
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<QUuid> CloudSyncJsonObjectReader::optionalUuid(QLatin1StringView name) {
    const auto text = optionalString(name);
    if (!text)
        return std::nullopt;
    const auto id = CloudSyncRecordKey::parseUuidText(*text);
    // A member that is not a string was already reported as "a text" by optionalString; this
    // covers strings that do not parse.
    if (!id)
        wrongType(name, "a UUID");
    return id;
}

QUuid CloudSyncJsonObjectReader::requiredUuid(QLatin1StringView name) {
    if (!present(name)) {
        missing(name);
        return QUuid();
    }
    return optionalUuid(name).value_or(QUuid());
}

std::optional<QList<QUuid>> CloudSyncJsonObjectReader::optionalUuidList(QLatin1StringView name) {
    const auto value = present(name);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(name, "a list of UUIDs");
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    QList<QUuid> ids;
    ids.reserve(array.size());
    for (const QJsonValue &element : array) {
        const auto id = element.isString() ? CloudSyncRecordKey::parseUuidText(element.toString())
                                           : std::optional<QUuid>();
        // One bad element rejects the whole list, so a shortened list never passes for the real
        // one. A null element is bad too, unlike a null member, while an empty array gives an
        // empty list.
        if (!id) {
            wrongType(name, "a list of UUIDs");
            return std::nullopt;
        }
        ids.append(*id);
    }
    return ids;
}

std::optional<CloudSyncDate> CloudSyncJsonObjectReader::dateOf(QLatin1StringView name,
                                                               const QJsonValue &value) {
    if (!value.isDouble()) {
        wrongType(name, "a date");
        return std::nullopt;
    }
    const CloudSyncDate date(value.toDouble());
    if (!date.isReadable()) {
        fail(QStringLiteral("\"%1\" of the %2 is not a date between the years 1 and 9999.")
                 .arg(name, m_context));
        return std::nullopt;
    }
    return date;
}

std::optional<CloudSyncDate> CloudSyncJsonObjectReader::optionalDate(QLatin1StringView name) {
    const auto value = present(name);
    if (!value)
        return std::nullopt;
    return dateOf(name, *value);
}

CloudSyncDate CloudSyncJsonObjectReader::requiredDate(QLatin1StringView name) {
    const auto value = present(name);
    if (!value) {
        missing(name);
        return CloudSyncDate();
    }
    return dateOf(name, *value).value_or(CloudSyncDate());
}

qint64 CloudSyncJsonObjectReader::requiredInteger(QLatin1StringView name) {
    const auto value = present(name);
    if (!value) {
        missing(name);
        return 0;
    }
    const double number = value->toDouble();
    // Beyond ±2^53 a double no longer tells neighbouring integers apart.
    constexpr double largest = 9007199254740992.0;
    if (!value->isDouble() || number != std::trunc(number) || std::fabs(number) > largest) {
        wrongType(name, "an integer");
        return 0;
    }
    return qint64(number);
}

std::optional<QJsonObject> CloudSyncJsonObjectReader::optionalObject(QLatin1StringView name) {
    const auto value = present(name);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        wrongType(name, "an object");
        return std::nullopt;
    }
    return value->toObject();
}

QJsonObject CloudSyncJsonObjectReader::requiredObject(QLatin1StringView name) {
    if (!present(name)) {
        missing(name);
        return QJsonObject();
    }
    return optionalObject(name).value_or(QJsonObject());
}
