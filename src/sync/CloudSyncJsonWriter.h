#pragma once

#include <QByteArray>
#include <QString>

// Writes compact UTF-8 JSON in one pass into a byte array: the encoding of sync records and of the
// journal. Members come out in the order they are written, so equal values give equal bytes.
// Dates are written with the fewest digits that read back as the identical double.
class CloudSyncJsonWriter {
public:
    explicit CloudSyncJsonWriter(QByteArray &out)
        : m_out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the current object.
    void key(QLatin1StringView name);
    void key(const QString &name);
    void string(const QString &text);
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);

private:
    void separate();
    void appendEscaped(const QString &text);

    QByteArray &m_out;
    // Whether the innermost open object or array has no element yet, one bit per level.
    quint64 m_firstElement = 0;
    int m_depth = 0;
    bool m_afterKey = false;
};
