// The JSON tokens and values under ExportFileReader's records, apart so that each file stays readable.
#include "transfer/ExportFileReader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Reads come in pieces this long, so a string, number or escape may straddle two of them. The code
// below gets by with this because each access checks for the end of the buffer and refills.
constexpr qint64 chunkSize = 256 * 1024;

// Takes an int so that the -1 of peek() at the end of input counts as no whitespace, which ends
// the loop in skipWhitespace().
bool isWhitespace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives -1 for anything but a hex digit, the -1 of get() at the end of input included, so that
// readEscapedUnit() needs one check for both.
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
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    // Only whole blocks of 16 are loaded, so no read goes past size; the loop after this one takes
    // the remaining 0 to 15 bytes.
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // Unsigned "at most 0x1f": the larger of the byte and 0x1f is 0x1f.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // byte that needs attention: a mask of 0x28 has its lowest bit at 3 and gives i + 3.
        int mask = _mm_movemask_epi8(special);
        if (stopOutsideAscii)
            mask |= _mm_movemask_epi8(chunk); // the high bit of each byte
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '"' || c == '\\' || c < 0x20 || (stopOutsideAscii && c >= 0x80))
            break;
    }
    return i;
}

// Expects a code point that is no lone surrogate, which readString() sees to, and appends one to
// four bytes. U+20AC takes the three-byte branch: 0xe0 | 0x2, 0x80 | 0x02, 0x80 | 0x2c, that is E2
// 82 AC.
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

} // namespace

// Checks UTF-8 a byte at a time, for the bytes outside ASCII of a value that is skipped rather than
// decoded: shortest forms only, no surrogates, nothing above U+10FFFF.
struct ExportFileReader::Utf8Check {
    int needed = 0; // continuation bytes still to come
    // The range allowed for the next continuation byte. Some lead bytes narrow it, and only for
    // the byte right after them.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    bool valid = true;

    void feed(unsigned char c) {
        if (needed > 0) {
            if (c < low || c > high)
                valid = false;
            // The bytes after the first continuation byte have the full range again.
            low = 0x80;
            high = 0xbf;
            --needed;
            return;
        }
        if (c < 0x80)
            return;
        // 0xc0 and 0xc1 are left out because they could only start a longer form of an ASCII
        // character. They end in the last branch, as does a continuation byte with no lead byte
        // before it.
        if (c >= 0xc2 && c <= 0xdf) {
            needed = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            needed = 2;
            // After 0xe0 a second byte below 0xa0 would be a longer form than needed, and after
            // 0xed one above 0x9f would be a surrogate: ED A0 80 would spell U+D800 and fails at
            // A0.
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            needed = 3;
            // The same for four bytes: F0 80 would begin a longer form than needed, and F4 90
            // would begin U+110000, just past the last code point.
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            valid = false;
        }
    }
};

// Makes sure that at least one unread byte is in the buffer. A refill replaces the whole buffer,
// so pointers and indexes into it taken before the call no longer hold. False means the end of the
// input or a failed read; the failed read has then left its message.
bool ExportFileReader::fill() {
    if (m_pos < m_buffer.size())
        return true;
    if (m_deviceAtEnd)
        return false;
    // Counted before the buffer is replaced, so that m_consumedBefore + m_pos stays the offset in
    // the input.
    m_consumedBefore += m_buffer.size();
    m_pos = 0;
    m_buffer.resize(chunkSize);
    const qint64 read = m_device.read(m_buffer.data(), chunkSize);
    if (read < 0) {
        m_buffer.clear();
        m_deviceAtEnd = true;
        fail(QStringLiteral("The file could not be read: %1.").arg(m_device.errorString()));
        return false;
    }
    // A read may bring less than was asked for, and that is not yet the end: only a read of zero
    // bytes is taken as such.
    m_buffer.resize(read);
    if (read == 0)
        m_deviceAtEnd = true;
    return read > 0;
}

// Gives the next byte as 0 to 255 without taking it, or -1 when there is none. Without the cast a
// byte of 0xff could be mistaken for that -1 where char is signed.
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

int ExportFileReader::readEscapedUnit() {
    int value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hexValue(get());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Also keeps the line number for the messages. Counting newlines between tokens is enough, since a
// raw newline inside a string is refused as a control character.
bool ExportFileReader::skipWhitespace() {
    for (;;) {
        const int c = peek();
        if (!isWhitespace(c))
            return c >= 0;
        if (c == '\n')
            ++m_line;
        ++m_pos;
    }
}

// The first message stays. After a failed read the callers go on to report a syntax error, and
// this keeps that from hiding the real reason. The false it returns lets a caller fail and return
// in one statement.
bool ExportFileReader::fail(const QString &message) {
    if (!m_error)
        m_error = message;
    return false;
}

bool ExportFileReader::failSyntax() {
    if (peek() < 0) {
        if (m_index > 0)
            return fail(QStringLiteral("The file ends in the middle of item %1.").arg(m_index));
        return fail(QStringLiteral("The file ends before its list of items does."));
    }
    return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
}

// A byte that does not match stays unread, so that failSyntax() can tell a wrong byte from the end
// of the file.
bool ExportFileReader::expect(char c) {
    skipWhitespace();
    if (peek() != static_cast<unsigned char>(c))
        return failSyntax();
    ++m_pos;
    return true;
}

// Judges by the first byte alone and takes nothing. The rest of the token is checked by whichever
// function then reads it, so "tree" is Kind::True here and fails in readLiteral().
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

// Reads a string with its escapes resolved. The limit counts the resulting bytes, not those in the
// file, and a value of exactly that size still fits. A longer one is no error: the result is true,
// with out empty and *overLimit set, once the rest proves well formed. A value that fits has not
// had its UTF-8 checked; decodeText() does that for readText().
bool ExportFileReader::readString(QByteArray &out, qint64 limit, bool *overLimit) {
    out.clear();
    if (overLimit)
        *overLimit = false;
    if (get() != '"')
        return failSyntax();
    // Past the limit what was read is dropped and the rest only checked, so that memory never
    // holds more of one value than the limit.
    auto giveUp = [&] {
        // Fed with what was already read, so that a character cut by the limit carries on: if out
        // ends in C3, needed is 1 when skipStringRest() meets the A9.
        Utf8Check utf8;
        for (const char c : std::as_const(out))
            utf8.feed(static_cast<unsigned char>(c));
        out = QByteArray();
        if (overLimit)
            *overLimit = true;
        if (!utf8.valid)
            return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
        return skipStringRest(utf8);
    };
    for (;;) {
        if (m_pos == m_buffer.size() && !fill())
            return failSyntax();
        // Taken anew on each pass, since fill() replaces the buffer. The get() calls for an escape
        // may do so too, so data and i are not used after them.
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype i = m_pos + plainRun(data + m_pos, size - m_pos, false);
        // With a limit of 10, 8 bytes held and a run of 5, 2 are taken and 3 stay in the buffer
        // for the check. The count cannot go negative, because each pass starts with out within
        // the limit.
        if (out.size() + (i - m_pos) > limit) {
            // Only up to the limit, so that the check above sees the rest in the buffer.
            const qsizetype taken = qsizetype(limit) - out.size();
            out.append(data + m_pos, taken);
            m_pos += taken;
            return giveUp();
        }
        // Grown by half again, never past the limit (and its escapes): doubling would hold up to
        // twice the limit for a value that reaches it.
        if (const qsizetype needed = out.size() + (i - m_pos) + 4; needed > out.capacity())
            out.reserve(std::min<qint64>(std::max<qint64>(needed, out.capacity() * 3 / 2), limit + 4));
        // The spare 4 bytes counted in needed are the most that one escape can add, so the escape
        // below fits without growing out again.
        out.append(data + m_pos, i - m_pos);
        m_pos = i;
        // The run ended with the buffer, not at a special byte; the next pass refills and goes on.
        if (i == size)
            continue;
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20)
            return fail(QStringLiteral("The file is not valid JSON (line %1).").arg(m_line));
        ++m_pos;
        if (c == '"')
            return true;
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
            const int first = readEscapedUnit();
            if (first < 0)
                return failSyntax();
            char32_t code = char32_t(first);
            if (QChar::isHighSurrogate(code)) {
                if (get() != '\\' || get() != 'u')
                    return failSyntax();
                const int second = readEscapedUnit();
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
        // Escapes are checked after they are added, so out may pass the limit by up to 4 bytes for
        // a moment. The position is then just behind the escape, where skipStringRest() can start.
        if (out.size() > limit)
            return giveUp();
    }
}

bool ExportFileReader::skipString() {
    if (get() != '"')
        return failSyntax();
    Utf8Check utf8;
    return skipStringRest(utf8);
}

// Checks the string up to and including its closing quote, keeping nothing. It must start inside
// the string and not within an escape; utf8 may already be waiting for the rest of a character.
bool ExportFileReader::skipStringRest(Utf8Check &utf8) {
    for (;;) {
        if (m_pos == m_buffer.size() && !fill())
            return failSyntax();
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        // Inside a character every byte is checked, ASCII ones included (which end it wrongly).
        if (utf8.needed == 0)
            m_pos += plainRun(data + m_pos, size - m_pos, true);
        if (m_pos == size)
            continue;
        const unsigned char c = static_cast<unsigned char>(data[m_pos]);
        // While a character is unfinished even a quote goes to the check: in C3 22 the 22 is below
        // the allowed range and fails, where it would otherwise end the string.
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
            const int first = readEscapedUnit();
            if (first < 0)
                return failSyntax();
            if (QChar::isHighSurrogate(char32_t(first))) {
                if (get() != '\\' || get() != 'u')
                    return failSyntax();
                const int second = readEscapedUnit();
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

// The caller lends raw, which holds the UTF-8 bytes afterwards. For a value over the limit the
// result is true with text empty, so *overLimit has to be looked at first.
bool ExportFileReader::readText(QByteArray &raw, QString &text, qint64 limit, bool *overLimit) {
    text.clear();
    if (!readString(raw, limit, overLimit))
        return false;
    if (overLimit && *overLimit)
        return true;
    return decodeText(raw, text);
}

bool ExportFileReader::decodeText(const QByteArray &raw, QString &text) {
    // Stateless, so that a character cut off at the end of raw is an error and is not kept waiting
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError() can be asked only after this
    // line.
    text = decoder.decode(raw);
    if (decoder.hasError())
        return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
    return true;
}

// Stops right behind the word. In "truex" the x is left for the caller, whose check for a comma or
// closing bracket then refuses it.
bool ExportFileReader::readLiteral(const char *word) {
    for (const char *c = word; *c; ++c) {
        if (get() != static_cast<unsigned char>(*c))
            return failSyntax();
    }
    return true;
}

// Checks the JSON form of a number and drops its value. "-0.5e+3" passes, while "1." and "1e" fail
// for want of a digit.
bool ExportFileReader::readNumber() {
    auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    if (peek() == '-')
        ++m_pos;
    // A leading zero stands alone: of "01" only the 0 is taken, and the 1 fails as whatever should
    // come next.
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

// Checks one value of any kind and leaves the position right behind it. Arrays and objects call
// this again for their members, one level deeper.
bool ExportFileReader::skipValue(int depth) {
    skipWhitespace();
    switch (kindAt()) {
    case Kind::String:
        return skipString();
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
    // Bounds the recursion, and so the stack a file can use up. Plain values have returned by now,
    // so they may still sit one level below the deepest array or object.
    if (depth > maximumDepth)
        return fail(QStringLiteral("The file nests its values more than %1 levels deep.").arg(maximumDepth));
    const bool object = get() == '{';
    const char close = object ? '}' : ']';
    skipWhitespace();
    // An empty array or object ends here and not in the loop, which can thus demand a value after
    // each comma: "[1,]" fails because a bracket starts no value.
    if (peek() == static_cast<unsigned char>(close)) {
        ++m_pos;
        return true;
    }
    for (;;) {
        if (object) {
            skipWhitespace();
            if (kindAt() != Kind::String)
                return failSyntax();
            if (!skipString() || !expect(':'))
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
