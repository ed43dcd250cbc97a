#include "sync/CloudSyncRecordKey.h"

namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

QString CloudSyncRecordKey::uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> CloudSyncRecordKey::parseUuidText(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString answers the nil UUID for text it cannot read; the shape test above leaves only
    // the genuine nil text to give it.
    return id;
}

bool CloudSyncRecordKey::isWellFormed(QStringView key) {
    for (const QString &prefix : {itemPrefix(), collectionPrefix()}) {
        if (key.startsWith(prefix))
            return parseUuidText(key.mid(prefix.size())).has_value();
    }
    return false;
}
