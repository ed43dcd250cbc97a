/*
 * Appends JSON tokens straight to the caller's byte array, without building a document first. Keys
 * and values pass through separate(), which decides on the comma from the state the earlier calls
 * left. Callers must pair each begin with its end, write a key before each object member's value,
 * and nest at most 64 levels, one per bit of m_firstElement.
 */
#include "sync/CloudSyncJsonWriter.h"

#include "platform/system/JsonStringEscaper.h"

#include <charconv>
#include <cmath>

void CloudSyncJsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth == 0)
        return;
    const quint64 bit = quint64(1) << (m_depth - 1);
    // In {"a":1,"b":2} the key a clears the bit, the value 1 returns early through m_afterKey, and
    // the key b finds the bit clear and writes the comma.
    if (m_firstElement & bit)
        m_firstElement &= ~bit;
    else
        m_out.append(',');
}

void CloudSyncJsonWriter::beginObject() {
    separate();
    m_out.append('{');
    ++m_depth;
    // An earlier sibling may have cleared this level's bit: without setting it again, the second
    // object in [{"a":1},{"b":2}] would start with a comma.
    m_firstElement |= quint64(1) << (m_depth - 1);
}

void CloudSyncJsonWriter::endObject() {
    m_out.append('}');
    --m_depth;
}

void CloudSyncJsonWriter::beginArray() {
    separate();
    m_out.append('[');
    ++m_depth;
    m_firstElement |= quint64(1) << (m_depth - 1);
}

void CloudSyncJsonWriter::endArray() {
    m_out.append(']');
    --m_depth;
}

void CloudSyncJsonWriter::key(QLatin1StringView name) {
    separate();
    m_out.append('"');
    // Copied without escaping, so the name must contain no quote, backslash or control character.
    m_out.append(name.data(), name.size());
    m_out.append("\":", 2);
    m_afterKey = true;
}

void CloudSyncJsonWriter::key(const QString &name) {
    separate();
    appendEscaped(name);
    m_out.append(':');
    m_afterKey = true;
}

void CloudSyncJsonWriter::string(const QString &text) {
    separate();
    appendEscaped(text);
}

void CloudSyncJsonWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        // Never built by the sync subsystem; null keeps such a value from being read as another.
        m_out.append("null", 4);
        return;
    }
    char buffer[32];
    // to_chars adds no terminating zero, so the length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void CloudSyncJsonWriter::integer(qint64 value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void CloudSyncJsonWriter::boolean(bool value) {
    separate();
    if (value)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
}

void CloudSyncJsonWriter::appendEscaped(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    m_out.reserve(m_out.size() + utf8.size() + 2);
    m_out.append('"');
    JsonStringEscaper::append(m_out, utf8, JsonStringEscaper::Slash::plain);
    m_out.append('"');
}
