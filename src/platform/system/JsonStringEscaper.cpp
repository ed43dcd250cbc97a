/*
 * Copies the text in runs: the loop passes over bytes that stand for themselves, and at one that
 * does not it appends the run before it and then the escape.
 */
#include "platform/system/JsonStringEscaper.h"

namespace {

// The escape of an ASCII byte that needs one, or nothing when it stands for itself.
const char *shortEscape(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '/':
        return "\\/";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return nullptr;
    }
}

} // namespace

void JsonStringEscaper::append(QByteArray &out, QByteArrayView utf8, Slash slash) {
    static const char hexDigits[] = "0123456789abcdef";
    const bool escapeSlash = slash == Slash::escaped;
    const char *data = utf8.data();
    const qsizetype size = utf8.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned, so that the bytes of multi-byte characters, 0x80 and up, pass the test below;
        // as negative values they would look like control characters.
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlash))
            continue;
        out.append(data + run, i - run);
        run = i + 1;
        if (const char *escape = shortEscape(c)) {
            out.append(escape);
        } else {
            const char unicode[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xf]};
            out.append(unicode, sizeof unicode);
        }
    }
    // What follows the last escape, or the whole text when nothing needed one.
    out.append(data + run, size - run);
}
