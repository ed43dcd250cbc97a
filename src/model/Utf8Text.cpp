/*
 * Checks and trims text while it stays UTF-8 bytes, without building a QString. trimmed() depends
 * on the verdict of decodesExactly(), because the helpers read lead and continuation bytes without
 * checking them. Its result is a view into the caller's bytes, which must outlive it.
 */
#include "model/Utf8Text.h"

#include <QChar>

namespace {

constexpr unsigned char byteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The code point that begins at i of valid UTF-8, and its length.
char32_t codePointAt(QByteArrayView utf8, qsizetype i, qsizetype *length) {
    const auto byte = [&](qsizetype k) { return char32_t(static_cast<unsigned char>(utf8[i + k])); };
    // The lead byte alone decides the length; nothing checks that the bytes after it exist.
    const char32_t lead = byte(0);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        *length = 2;
        return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (lead < 0xF0) {
        *length = 3;
        // For example, E2 80 89 gives 0x2000 | 0 | 0x09 = 0x2009, a thin space.
        return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    *length = 4;
    return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

bool Utf8Text::decodesExactly(QByteArrayView utf8) {
    if (utf8.size() >= 3 && static_cast<unsigned char>(utf8[0]) == byteOrderMark[0] &&
        static_cast<unsigned char>(utf8[1]) == byteOrderMark[1] &&
        static_cast<unsigned char>(utf8[2]) == byteOrderMark[2])
        return false;
    return utf8.isValidUtf8();
}

bool Utf8Text::isAscii(QByteArrayView utf8) {
    // The high bit stays set once a byte has it, so one comparison at the end is enough. No bytes
    // at all count as ASCII.
    unsigned char any = 0; // one pass the compiler can vectorise
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    for (qsizetype i = 0; i < utf8.size(); ++i)
        any |= bytes[i];
    return any < 0x80;
}

QByteArrayView Utf8Text::trimmed(QByteArrayView utf8) {
    qsizetype begin = 0;
    qsizetype end = utf8.size();
    while (begin < end) {
        qsizetype length = 1;
        if (!QChar::isSpace(codePointAt(utf8, begin, &length)))
            break;
        begin += length;
    }
    // If everything was white space, begin has already reached end and the result is empty.
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte of the last character.
        qsizetype start = end - 1;
        while (start > begin && isContinuation(utf8[start]))
            --start;
        qsizetype length = 1;
        if (!QChar::isSpace(codePointAt(utf8, start, &length)))
            break;
        end = start;
    }
    return utf8.sliced(begin, end - begin);
}
