/*
 * Parses an exported JSON list of clipboard items as a stream: calls of next() hand out the
 * records one after another, while the buffer holds a single chunk of the file. Bytes flow from
 * fill() through peek() and get() to the string, number and value readers, which share the buffer,
 * the position in it, the line number and the item number. next() handles the array around the
 * records, readRecord() the keys inside one. The first failure is kept in m_error and ends the
 * reading; a complete list sets m_finished instead. Images stay Base64 text until their whole
 * record is read, since an id that m_isKnown accepts makes decoding them needless.
 */
#include "settings/ExportFileReader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr qint64 chunkSize = 256 * 1024;

// Takes an int so that the -1 peek() gives at the end of input counts as no whitespace, which is
// what ends the loop in skipWhitespace().
bool isWhitespace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives -1 for anything that is no hexadecimal digit, including the -1 of get() at the end of
// input, so callers need one test for both.
int hexValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// How many bytes from the start need no attention inside a JSON string: up to the first quote,
// backslash or control character (and, when asked, the first byte outside ASCII). Sixteen bytes
// at a time where the processor allows, since image values run to hundreds of kilobytes.
qsizetype plainRun(const char *data, qsizetype size, bool stopOutsideAscii) {
    // Shared by both loops: the block loop leaves it at the first byte not yet examined, and the
    // byte loop goes on from there.
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    // The bound keeps each 16-byte load inside the data. With 40 bytes, two blocks are examined
    // here and the last 8 bytes are left to the loop below.
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // Unsigned "at most 0x1f": the larger of the byte and 0x1f is 0x1f.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // byte to stop at: a mask of 0x28 has bits 3 and 5 set, and the result is i + 3.
        int mask = _mm_movemask_epi8(special);
        if (stopOutsideAscii)
            mask |= _mm_movemask_epi8(chunk); // the high bit of each byte
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < size; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters in the test below without this cast.
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '"' || c == '\\' || c < 0x20 || (stopOutsideAscii && c >= 0x80))
            break;
    }
    return i;
}

// Whether every byte is ASCII; sixteen at a time where the processor allows, as plainRun reads.
bool isAscii(QByteArrayView bytes) {
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Gathers the bits of the blocks and is tested once after the loop: a high bit set in any byte
    // survives the OR, so the loop needs no branch of its own.
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i)));
    if (_mm_movemask_epi8(high) != 0)
        return false;
#endif
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

// Checks UTF-8 a byte at a time, for the bytes outside ASCII of a value that is skipped rather than
// decoded: shortest forms only, no surrogates, nothing above U+10FFFF.
struct Utf8Check {
    int needed = 0; // continuation bytes still to come
    // The range allowed for the next continuation byte. A lead byte may narrow it for the byte
    // right after it, which is how overlong forms, surrogates and too large values are caught.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // Stays false once a byte has failed; nothing in feed() sets it back.
    bool valid = true;

    // Takes one byte and moves the state on. For E2 82 AC, the first byte sets needed to 2, the
    // second lowers it to 1 and the third to 0, which ends the character.
    void feed(unsigned char c) {
        if (needed > 0) {
            if (c < low || c > high)
                valid = false;
            // A narrowed range holds for the first continuation byte alone; the ones after it may
            // be anything from 0x80 to 0xbf.
            low = 0x80;
            high = 0xbf;
            --needed;
            return;
        }
        if (c < 0x80)
            return;
        // Starts at 0xc2 because 0xc0 and 0xc1 could encode nothing but values below 0x80, which
        // have a one-byte form. They fall through to the invalid case, as does a continuation byte
        // without a lead.
        if (c >= 0xc2 && c <= 0xdf) {
            needed = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            needed = 2;
            // After 0xe0, a byte below 0xa0 would give a value under U+0800, which fits in two
            // bytes. After 0xed, a byte above 0x9f would give a surrogate, U+D800 to U+DFFF.
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            needed = 3;
            // After 0xf0, a byte below 0x90 would give a value under U+10000, which fits in three
            // bytes. After 0xf4, a byte above 0x8f would go past U+10FFFF.
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            valid = false;
        }
    }
};

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. It does not test for surrogates, so the caller has to pair or reject them
// first.
void appendUtf8(QByteArray &out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Exactly the standard 36-character form in upper-case hexadecimal.
std::optional<QUuid> parseUuid(const QString &text) {
    // Checked by hand before QUuid sees the text, because fromString() also takes other spellings,
    // such as lower case or braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() reports failure with a null id, which is also the proper result for the
    // all-zero text, so the text itself has to tell the two apart.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm" / "-hh:mm"; no fraction.
std::optional<QDateTime> parseDate(const QString &text) {
    // Reads count digits starting at the given place, or gives -1 if one of them is no ASCII
    // digit. It does not check the length, so the range must lie inside the text.
    auto digits = [&](qsizetype at, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    // The two lengths are the form with "Z" and the form with an offset. Testing them first is
    // what makes the fixed positions used below valid.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // QDate and QTime do the range checks: 2025-02-30 and a second of 60 are both rejected here.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z')
            return std::nullopt;
    } else {
        const char16_t sign = text[19].unicode();
        const int offsetHours = digits(20, 2), offsetMinutes = digits(23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // An offset of -05:30 gives -(5 * 3600 + 30 * 60) = -19800 seconds.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    // The text holds local time, so the offset is taken away to reach UTC: 09:05:00+02:00 becomes
    // 07:05:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

// Decodes a group of four at a time, so that large images decode at memory speed.
std::optional<QByteArray> ExportFileReader::decodeBase64(QByteArrayView text) {
    // Built on the first call and kept. It maps a byte to its six-bit value, or to -1 if it is
    // outside the alphabet; "=" is outside too.
    static const auto table = [] {
        std::array<qint8, 256> values{};
        values.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = qint8(i);
        return values;
    }();
    const qsizetype size = text.size();
    // Base64 without its padding, or with a stray line break that upsets the length, ends here.
    // Empty text passes and gives an empty array, which differs from the nullopt of a failure.
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = size > 1 && text[size - 2] == '=' ? 2 : 1;
    // Each group gives three bytes, less one for each "=": "QUI=" gives 4 / 4 * 3 - 1 = 2. The
    // bytes start out uninitialized, so the loop and the padded group below must between them
    // write the full length.
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *target = reinterpret_cast<unsigned char *>(out.data());
    // A group with padding is left to the code after the loop, because "=" has no value in the
    // table and would be refused in the loop.
    const qsizetype fullGroups = size / 4 - (padding ? 1 : 0);
    for (qsizetype group = 0; group < fullGroups; ++group, in += 4, target += 3) {
        const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        // The OR of the four is negative as soon as one of them is -1, so a single test covers the
        // group. This also refuses a "=" before the end.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // Packs four six-bit values into 24 bits: "QUJD" gives 16, 20, 9 and 3, together 0x414243,
        // which the next lines write out as the bytes of "ABC".
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        target[0] = static_cast<unsigned char>(bits >> 16);
        target[1] = static_cast<unsigned char>(bits >> 8);
        target[2] = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const int a = table[in[0]], b = table[in[1]];
        // With two padding characters the third one is "=", which the table maps to -1; 0 stands
        // in for it, so that it does not count as an error.
        const int c = padding == 1 ? table[in[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        target[0] = static_cast<unsigned char>(bits >> 16);
        if (padding == 1)
            target[1] = static_cast<unsigned char>(bits >> 8);
    }
    return out;
}

// The device is used by reference and read from wherever it stands, so it must outlive the reader
// and already be open.
ExportFileReader::ExportFileReader(QIODevice &device)
    : m_device(device) {}

// Makes sure that an unread byte is in the buffer. It returns false both at the end of the device
// and after a failed read. New data overwrites the old, so pointers into the buffer and offsets
// taken before the call no longer hold.
bool ExportFileReader::fill() {
    if (m_pos < m_buffer.size())
        return true;
    if (m_deviceAtEnd)
        return false;
    // Adds up the sizes of the chunks already used up, before the old size is lost to the resize
    // below.
    m_consumedBefore += m_buffer.size();
    m_pos = 0;
    m_buffer.resize(chunkSize);
    const qint64 read = m_device.read(m_buffer.data(), chunkSize);
    if (read < 0) {
        // With the buffer empty and the end flag set, later calls of peek() give -1 without
        // touching the device again. The message is stored here, before the caller can report a
        // mere end of file, and fail() keeps the first one.
        m_buffer.clear();
        m_deviceAtEnd = true;
        fail(QStringLiteral("The file could not be read: %1.").arg(m_device.errorString()));
        return false;
    }
    // A read may bring fewer bytes than asked for, which is no end of file; a read of zero bytes
    // is taken as the end.
    m_buffer.resize(read);
    if (read == 0)
        m_deviceAtEnd = true;
    return read > 0;
}

// Gives the next byte as 0 to 255 without consuming it, or -1 if there is none. After a result of
// 0 or more, the byte is in the buffer, so callers may step over it with ++m_pos.
int ExportFileReader::peek() {
    if (m_pos == m_buffer.size() && !fill())
        return -1;
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

int ExportFileReader::get() {
    const int c = peek();
    if (c >= 0)
        ++m_pos;
    return c;
}

// Returns whether a byte is left to read. Callers that ignore the result meet the -1 in their next
// peek().
bool ExportFileReader::skipWhitespace() {
    for (;;) {
        const int c = peek();
        if (!isWhitespace(c))
            return c >= 0;
        // Lines are counted here and nowhere else. That is enough for valid JSON, since a raw line
        // break inside a string is refused as a control character.
        if (c == '\n')
            ++m_line;
        ++m_pos;
    }
}

// Keeps the first message, so a caller that fails again on the way out cannot hide the cause. It
// returns false so that callers can write "return fail(...)".
bool ExportFileReader::fail(const QString &message) {
    if (!m_error)
        m_error = message;
    return false;
}

// Picks the message by what lies at the current position: no byte left means that the file was cut
// short, any other byte counts as bad JSON. After a read error neither replaces the stored
// message.
bool ExportFileReader::failSyntax() {
    if (peek() < 0) {
        if (m_index > 0)
            return fail(QStringLiteral("The file ends in the middle of item %1.").arg(m_index));
        return fail(QStringLiteral("The file ends before its list of items does."));
    }
    return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
}

// Allows whitespace before the character but leaves what follows it unread. On a mismatch the
// position stays on the offending byte, where failSyntax() looks.
bool ExportFileReader::expect(char c) {
    skipWhitespace();
    if (peek() != static_cast<unsigned char>(c))
        return failSyntax();
    ++m_pos;
    return true;
}

QString ExportFileReader::itemError(const QString &what) const {
    return QStringLiteral("Item %1 of the file %2.").arg(m_index).arg(what);
}

// Judges a value by its first byte and consumes nothing. Whitespace must already be skipped, or
// the value counts as Invalid; so does the end of input. Whether the rest of the value is well
// formed is left to the function that reads it.
ExportFileReader::Kind ExportFileReader::kindAt() {
    switch (peek()) {
    case '"':
        return Kind::String;
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case 't':
        return Kind::True;
    case 'f':
        return Kind::False;
    case 'n':
        return Kind::Null;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return Kind::Number;
    default:
        return Kind::Invalid;
    }
}

// Collects the bytes of a string with its escapes resolved. Bytes outside ASCII are copied as they
// are, so checking them for valid UTF-8 is up to the caller.
bool ExportFileReader::readString(QByteArray &out) {
    out.clear();
    if (get() != '"')
        return failSyntax();
    for (;;) {
        if (m_pos == m_buffer.size() && !fill())
            return failSyntax();
        // Fetched anew on each pass, because fill() may just have replaced the contents of the
        // buffer.
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype i = m_pos + plainRun(data + m_pos, size - m_pos, false);
        out.append(data + m_pos, i - m_pos);
        m_pos = i;
        // The run reached the end of the chunk before the closing quote. The next pass loads more,
        // so a string may span any number of chunks.
        if (i == size)
            continue;
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20)
            return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
        ++m_pos;
        if (c == '"')
            return true;
        // From here on bytes come through get(), which can load a new chunk in the middle of an
        // escape; data and i must not be used after this.
        const int escape = get();
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out += char(escape);
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            auto unit = [this]() -> int {
                int value = 0;
                for (int k = 0; k < 4; ++k) {
                    const int digit = hexValue(get());
                    if (digit < 0)
                        return -1;
                    value = value * 16 + digit;
                }
                return value;
            };
            const int first = unit();
            if (first < 0)
                return failSyntax();
            char32_t code = char32_t(first);
            if (QChar::isHighSurrogate(code)) {
                if (get() != '\\' || get() != 'u')
                    return failSyntax();
                const int second = unit();
                if (second < 0 || !QChar::isLowSurrogate(char32_t(second)))
                    return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
                code = QChar::surrogateToUcs4(char16_t(first), char16_t(second));
            } else if (QChar::isLowSurrogate(code)) {
                return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
            }
            appendUtf8(out, code);
            break;
        }
        default:
            return failSyntax();
        }
    }
}

// Steps over a string without storing it, which spares the copy for large values that are not
// needed.
bool ExportFileReader::skipString() {
    if (get() != '"')
        return failSyntax();
    // Kept outside the loop, so that a character whose bytes fall into two chunks is still
    // followed.
    Utf8Check utf8;
    for (;;) {
        if (m_pos == m_buffer.size() && !fill())
            return failSyntax();
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        m_pos += plainRun(data + m_pos, size - m_pos, true);
        if (m_pos == size)
            continue;
        const unsigned char c = static_cast<unsigned char>(data[m_pos]);
        // A quote, backslash or control character that arrives while continuation bytes are due
        // goes to feed() as well and fails there, so the string cannot end in the middle of a
        // character.
        if (c >= 0x80 || utf8.needed > 0) {
            utf8.feed(c);
            if (!utf8.valid)
                return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
            ++m_pos;
            continue;
        }
        if (c < 0x20)
            return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
        ++m_pos;
        if (c == '"')
            return true;
        // An escape: checked as readString reads it, and dropped.
        const int escape = get();
        switch (escape) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u': {
            auto unit = [this]() -> int {
                int value = 0;
                for (int k = 0; k < 4; ++k) {
                    const int digit = hexValue(get());
                    if (digit < 0)
                        return -1;
                    value = value * 16 + digit;
                }
                return value;
            };
            const int first = unit();
            if (first < 0)
                return failSyntax();
            if (QChar::isHighSurrogate(char32_t(first))) {
                if (get() != '\\' || get() != 'u')
                    return failSyntax();
                const int second = unit();
                if (second < 0 || !QChar::isLowSurrogate(char32_t(second)))
                    return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
            } else if (QChar::isLowSurrogate(char32_t(first))) {
                return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
            }
            break;
        }
        default:
            return failSyntax();
        }
    }
}

// Makes the same choice by kind as readOptionalText(), so null is accepted and a number, for
// example, gives the same error whether the value is kept or dropped.
bool ExportFileReader::skipOptionalString(const QString &key) {
    switch (kindAt()) {
    case Kind::Null:
        return readLiteral("null");
    case Kind::String:
        return skipString();
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
    }
}

bool ExportFileReader::readText(QByteArray &raw, QString &text) {
    if (!readString(raw))
        return false;
    // Stateless makes a character cut off at the end of the string an error rather than something
    // to be continued by a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result is turned into a QString, so hasError() means something
    // only after this assignment.
    text = decoder.decode(raw);
    if (decoder.hasError())
        return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
    return true;
}

// Checks the letters of the word and nothing after them. In "nullx" the x stays unread, and the
// record fails when a comma or closing bracket is looked for.
bool ExportFileReader::readLiteral(const char *word) {
    for (const char *c = word; *c; ++c) {
        if (get() != static_cast<unsigned char>(*c))
            return failSyntax();
    }
    return true;
}

// Checks a number against the JSON grammar and steps over it; the value itself is not kept.
bool ExportFileReader::readNumber() {
    auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    if (peek() == '-')
        ++m_pos;
    // Nothing but a fraction or exponent may follow a leading zero. In "012" the reading stops
    // after the 0, and the caller then finds a 1 where a comma or bracket belongs.
    if (peek() == '0') {
        ++m_pos;
    } else {
        if (!isDigit(peek()))
            return failSyntax();
        while (isDigit(peek()))
            ++m_pos;
    }
    if (peek() == '.') {
        ++m_pos;
        if (!isDigit(peek()))
            return failSyntax();
        while (isDigit(peek()))
            ++m_pos;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (!isDigit(peek()))
            return failSyntax();
        while (isDigit(peek()))
            ++m_pos;
    }
    return true;
}

// Reads a value of any kind and drops it, calling itself for what is nested inside. Strings are
// still decoded, so bad UTF-8 under an unused key is an error too.
bool ExportFileReader::skipValue(int depth) {
    skipWhitespace();
    QByteArray scratch;
    QString text;
    switch (kindAt()) {
    case Kind::String:
        return readText(scratch, text);
    case Kind::Number:
        return readNumber();
    case Kind::True:
        return readLiteral("true");
    case Kind::False:
        return readLiteral("false");
    case Kind::Null:
        return readLiteral("null");
    case Kind::Invalid:
        return failSyntax();
    case Kind::Array:
    case Kind::Object:
        break;
    }
    // Limits the recursion and with it the use of the stack. Plain values have returned by now, so
    // the limit counts arrays and objects alone.
    if (depth > maximumDepth)
        return fail(QStringLiteral("The file nests its values more than %1 levels deep.").arg(maximumDepth));
    const bool object = get() == '{';
    const char close = object ? '}' : ']';
    skipWhitespace();
    // The empty case is settled before the loop, which can then demand a value after each comma:
    // "[1,]" fails because "]" starts no value.
    if (peek() == static_cast<unsigned char>(close)) {
        ++m_pos;
        return true;
    }
    for (;;) {
        if (object) {
            skipWhitespace();
            if (!readText(scratch, text) || !expect(':'))
                return false;
        }
        if (!skipValue(depth + 1))
            return false;
        skipWhitespace();
        const int c = peek();
        if (c == static_cast<unsigned char>(close)) {
            ++m_pos;
            return true;
        }
        if (c != ',')
            return failSyntax();
        ++m_pos;
    }
}

// Null clears the value, so a null under a repeated key also removes what an earlier one had set.
// To the caller, null and an absent key look the same.
bool ExportFileReader::readOptionalText(const QString &key, std::optional<QString> &value) {
    switch (kindAt()) {
    case Kind::Null:
        value.reset();
        return readLiteral("null");
    case Kind::String: {
        QByteArray raw;
        QString text;
        if (!readText(raw, text))
            return false;
        value = std::move(text);
        return true;
    }
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
    }
}

// Stores the Base64 text with a pointer to the field it belongs to, and leaves the field itself
// empty. The field must therefore stay in place until readRecord() has worked through the deferred
// list.
bool ExportFileReader::readOptionalBytes(const QString &key, std::optional<QByteArray> &value,
                                         QVector<DeferredBytes> &deferred) {
    // A later value of the same key replaces an earlier one.
    deferred.removeIf([&](const DeferredBytes &d) { return d.field == &value; });
    value.reset();
    switch (kindAt()) {
    case Kind::Null:
        return readLiteral("null");
    case Kind::String: {
        QByteArray raw;
        if (!readString(raw))
            return false;
        // ASCII is valid UTF-8 already, so this text needs no further check now. Whether it is
        // valid Base64 comes out when it is decoded.
        if (isAscii(raw)) {
            deferred.append(DeferredBytes{&value, std::move(raw)});
            return true;
        }
        // Not Base64, so none, provided it is text at all.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The variable is unused, but creating it is what runs the decoder; without it, hasError()
        // would have nothing to report.
        const QString ignored = decoder.decode(raw);
        if (decoder.hasError())
            return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
        return true;
    }
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
    }
}

// Reads one object, with the position on its opening brace. The loop takes the keys in any order,
// and the required ones are checked after it, because the id and the images can be judged for
// certain only once no repeated key can follow.
std::optional<ExportedClipboardItem> ExportFileReader::readRecord() {
    // The array is level 1, the record level 2, its values from level 3 on.
    constexpr int valueDepth = 3;
    ExportedClipboardItem record;
    std::optional<QString> id;
    std::optional<QString> contentType;
    std::optional<QString> timestamp;
    bool pinned = false; // absent and null read as false
    if (get() != '{') {
        failSyntax();
        return std::nullopt;
    }
    skipWhitespace();
    // An empty object skips the loop and then fails for its missing id, like any other record
    // without one.
    bool empty = peek() == '}';
    if (empty)
        ++m_pos;
    QByteArray keyRaw;
    QString key;
    QVector<DeferredBytes> deferred;
    // Once the record's id turns out known, the values after it are checked and dropped unread
    // (an export writes "id" before the texts and images).
    std::optional<QUuid> skippingFor;
    bool skippedValues = false;
    while (!empty) {
        skipWhitespace();
        if (kindAt() != Kind::String) {
            failSyntax();
            return std::nullopt;
        }
        // Keys are compared after decoding, so a key written with escapes is still recognised.
        if (!readText(keyRaw, key) || !expect(':'))
            return std::nullopt;
        skipWhitespace();
        const Kind kind = kindAt();
        bool ok = true;
        auto wrongType = [&](const QString &name) {
            ok = fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(name)));
        };
        // The values a known record can do without. The type, the timestamp, the pin and the
        // categories are read in any case.
        const bool skippable = key == u"textContent" || key == u"sourceApp" || key == u"fileSize" ||
                               key == u"note" || key == u"extractedText" || key == u"imageDataBase64" ||
                               key == u"socialPreviewImageDataBase64" || key == u"previewImageDataBase64";
        if (skippingFor && skippable) {
            ok = skipOptionalString(key);
            skippedValues = true;
        } else if (key == u"id" || key == u"contentType" || key == u"timestamp") {
            std::optional<QString> &target = key == u"id"            ? id
                                             : key == u"contentType" ? contentType
                                                                     : timestamp;
            ok = readOptionalText(key, target);
            if (ok && key == u"id") {
                // Decided afresh for each "id", so the last one counts. An id that is no valid
                // UUID is treated as unknown here and reported after the loop.
                skippingFor.reset();
                if (const std::optional<QUuid> known = id ? parseUuid(*id) : std::nullopt;
                    known && m_isKnown && m_isKnown(*known))
                    skippingFor = known;
            }
        } else if (key == u"textContent") {
            ok = readOptionalText(key, record.textContent);
        } else if (key == u"sourceApp") {
            ok = readOptionalText(key, record.sourceApp);
        } else if (key == u"fileSize") {
            ok = readOptionalText(key, record.fileSize);
        } else if (key == u"note") {
            ok = readOptionalText(key, record.note);
        } else if (key == u"extractedText") {
            ok = readOptionalText(key, record.extractedText);
        } else if (key == u"imageDataBase64") {
            ok = readOptionalBytes(key, record.imageData, deferred);
        } else if (key == u"socialPreviewImageDataBase64") {
            ok = readOptionalBytes(key, record.socialPreviewImageData, deferred);
        } else if (key == u"previewImageDataBase64") {
            ok = readOptionalBytes(key, record.previewImageData, deferred);
        } else if (key == u"isPinned") {
            if (kind == Kind::True || kind == Kind::False) {
                pinned = kind == Kind::True;
                ok = readLiteral(kind == Kind::True ? "true" : "false");
            } else if (kind == Kind::Null) {
                pinned = false;
                ok = readLiteral("null");
            } else if (kind == Kind::Invalid) {
                ok = failSyntax();
            } else {
                wrongType(key);
            }
        } else if (key == u"categories") {
            // Cleared first, so that a repeated key replaces the names rather than adding to them,
            // and null leaves the list empty.
            record.categories.clear();
            if (kind == Kind::Null) {
                ok = readLiteral("null");
            } else if (kind == Kind::Array) {
                ++m_pos;
                skipWhitespace();
                if (peek() == ']') {
                    ++m_pos;
                } else {
                    // Leaves through break in every case; ok then tells whether the closing
                    // bracket was reached or an element failed.
                    for (;;) {
                        skipWhitespace();
                        const Kind element = kindAt();
                        if (element == Kind::Invalid) {
                            ok = failSyntax();
                            break;
                        }
                        if (element != Kind::String) {
                            wrongType(key);
                            break;
                        }
                        QByteArray raw;
                        QString name;
                        if (!(ok = readText(raw, name)))
                            break;
                        record.categories << name;
                        skipWhitespace();
                        const int c = peek();
                        if (c == ']' || c == ',') {
                            ++m_pos;
                            if (c == ']')
                                break;
                            continue;
                        }
                        ok = failSyntax();
                        break;
                    }
                }
            } else if (kind == Kind::Invalid) {
                ok = failSyntax();
            } else {
                wrongType(key);
            }
        } else {
            ok = skipValue(valueDepth); // another key: read and left out
        }
        // The one exit for the failures of the branches above, each of which has stored its
        // message by now.
        if (!ok)
            return std::nullopt;
        skipWhitespace();
        const int c = peek();
        if (c == '}') {
            ++m_pos;
            break;
        }
        if (c != ',') {
            failSyntax();
            return std::nullopt;
        }
        ++m_pos;
    }

    // An id given as null ends up here too, as readOptionalText() leaves it empty.
    if (!id) {
        fail(itemError(QStringLiteral("has no \"id\"")));
        return std::nullopt;
    }
    if (!contentType) {
        fail(itemError(QStringLiteral("has no \"contentType\"")));
        return std::nullopt;
    }
    if (!timestamp) {
        fail(itemError(QStringLiteral("has no \"timestamp\"")));
        return std::nullopt;
    }
    const std::optional<QUuid> uuid = parseUuid(*id);
    if (!uuid) {
        fail(itemError(QStringLiteral("has an \"id\" that is not an upper-case UUID")));
        return std::nullopt;
    }
    const std::optional<QDateTime> date = parseDate(*timestamp);
    if (!date) {
        fail(itemError(QStringLiteral("has a \"timestamp\" that is not a date and time to the second with "
                                      "a zone, such as 2025-01-31T09:05:00Z")));
        return std::nullopt;
    }
    // Values were dropped for an id a later "id" of the same record replaced.
    if (skippedValues && skippingFor != uuid) {
        fail(itemError(QStringLiteral("names its \"id\" more than once")));
        return std::nullopt;
    }
    // The images of a record nobody needs are not decoded.
    if (!m_isKnown || !m_isKnown(*uuid)) {
        for (DeferredBytes &d : deferred) {
            // Text that is no valid Base64 leaves the field empty and is no error. Without
            // decoding here, the text is passed on in the record together with the field it is
            // meant for.
            if (m_decodesImages) {
                *d.field = decodeBase64(d.base64);
                continue;
            }
            using Field = ExportedClipboardItem::ImageField;
            // The pointers refer to fields of this local record and mean nothing once it is
            // returned, so the field is named by an enum value instead.
            const Field field = d.field == &record.imageData                ? Field::image
                                : d.field == &record.socialPreviewImageData ? Field::socialPreview
                                                                            : Field::preview;
            record.undecodedImages.append({field, std::move(d.base64)});
        }
    }
    record.id = *uuid;
    record.contentType = *contentType;
    record.timestamp = *date;
    record.isPinned = pinned;
    return record;
}

// Gives the next record, or nothing both at the end of the list and after a failure; m_error tells
// the two apart. Once either has happened, further calls return at once.
std::optional<ExportedClipboardItem> ExportFileReader::next() {
    if (m_error || m_finished)
        return std::nullopt;
    // The first call consumes the opening bracket. Later calls begin just behind a record and
    // expect a comma or the closing bracket.
    if (!m_started) {
        m_started = true;
        // A byte-order mark before the text is allowed.
        if (peek() == 0xef) {
            if (get() != 0xef || get() != 0xbb || get() != 0xbf) {
                fail(QStringLiteral("The file is not valid JSON (line 1)."));
                return std::nullopt;
            }
        }
        // No byte is left, either because the file holds nothing but whitespace or because reading
        // failed, in which case the error is already set.
        if (!skipWhitespace()) {
            if (!m_error)
                fail(QStringLiteral("The file is empty."));
            return std::nullopt;
        }
        if (peek() != '[') {
            // JSON of another shape, or no JSON at all?
            if (skipValue(1))
                fail(QStringLiteral("The file is not a Kestrova export: it holds no list of items."));
            return std::nullopt;
        }
        ++m_pos;
        skipWhitespace();
        if (peek() == ']') {
            ++m_pos;
            m_finished = true;
        }
    } else {
        skipWhitespace();
        const int c = peek();
        if (c == ']') {
            ++m_pos;
            m_finished = true;
        } else if (c == ',') {
            ++m_pos;
        } else {
            // Set before failSyntax(), which would report the end as lying in the middle of an
            // item although the last one was complete.
            if (c < 0 && !m_error)
                fail(QStringLiteral("The file ends before its list of items does."));
            failSyntax();
            return std::nullopt;
        }
    }
    if (m_finished) {
        // True means that something other than whitespace follows the list. The finished flag is
        // then taken back, so the outcome counts as an error and not as a complete list.
        if (skipWhitespace()) {
            m_finished = false;
            fail(QStringLiteral("The file holds more after its list of items."));
        }
        return std::nullopt;
    }
    // Raised before the item is looked at, so that messages count from 1 and name the item being
    // read.
    ++m_index;
    skipWhitespace();
    const Kind kind = kindAt();
    // A comma right before the closing bracket ends here, since "]" starts no value.
    if (kind == Kind::Invalid) {
        failSyntax();
        return std::nullopt;
    }
    if (kind != Kind::Object) {
        fail(itemError(QStringLiteral("is not an object")));
        return std::nullopt;
    }
    return readRecord();
}
