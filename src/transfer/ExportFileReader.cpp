/*
 * Parses a JSON array of records one record per call: next() handles the array's brackets and
 * commas, readRecord() the keys of one object, readRecordValue() picks a reader by key, and
 * finishRecord() checks the required values after the closing brace. A RecordDraft passes through
 * these calls with the values read, the bytes still allowed and the flags that turn reading into
 * mere checking. Once m_error is set, next() returns nothing more. The known-id test, the size
 * limit and the image setting are consulted while records are read, so they should be set before
 * the first next().
 */
#include "transfer/ExportFileReader.h"

#include "model/Utf8Text.h"

#include "model/StorageContentType.h"

#include <QStringDecoder>

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Whether every byte is ASCII; sixteen at a time where the processor allows, as plainRun reads.
bool isAscii(QByteArrayView bytes) {
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // The blocks are OR-ed together and tested once after the loop: a top bit set in any byte
    // stays set in the result, and movemask collects the sixteen top bits. The load is the
    // unaligned one because the view may start at any address.
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i)));
    if (_mm_movemask_epi8(high) != 0)
        return false;
#endif
    // Takes what the blocks left over, such as the last 3 of 35 bytes, or the whole input where
    // SSE2 is absent.
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

// Exactly the standard 36-character form, its hexadecimal digits in either case.
std::optional<QUuid> parseUuid(const QString &text) {
    if (text.size() != 36)
        return std::nullopt;
    // The shape is checked by hand first, with dashes at 8, 13, 18 and 23 and hexadecimal digits
    // elsewhere, so that the result does not depend on which other spellings QUuid accepts.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-'
                 : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() returns the null UUID on failure, but that is also the right answer for the
    // all-zero text, so the text itself tells the two cases apart.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm" / "-hh:mm"; no fraction.
std::optional<QDateTime> parseDate(const QString &text) {
    // Returns -1 if any character in the range is not an ASCII digit. It does not check the range
    // against the length, so it may run only after the size test below.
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
    // 20 characters is the form with "Z", 25 the form with an offset; this also keeps every fixed
    // index used below within the text.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Digits alone are not enough: February 30 or a second of 60 passes digits() and is refused
    // here.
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
        // The offset is what local time is ahead of UTC, hence the subtraction below:
        // 09:05:00+02:00 gives 7200 seconds and becomes 07:05:00 UTC, while 09:05:00-05:30 gives
        // -19800 and becomes 14:35:00 UTC.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

// Decodes a group of four at a time, so that large images decode at memory speed.
std::optional<QByteArray> ExportFileReader::decodeBase64(QByteArrayView text) {
    // Built once, on the first call. Bytes outside the alphabet map to -1, and "=" is one of them,
    // so a filler anywhere but at the very end fails like any foreign byte.
    static const auto table = [] {
        std::array<qint8, 256> values{};
        values.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = qint8(i);
        return values;
    }();
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    // Counts at most two fillers: "TWE=" has one and yields 2 bytes, "TQ==" has two and yields 1.
    // In "A===" the third one from the end is looked up in the table and refused. Empty text
    // passes through and yields an empty array, not none.
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = size > 1 && text[size - 2] == '=' ? 2 : 1;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *target = reinterpret_cast<unsigned char *>(out.data());
    // A padded last group is kept out of the loop, which leaves in and target pointing at that
    // group for the block after it.
    const qsizetype fullGroups = size / 4 - (padding ? 1 : 0);
    for (qsizetype group = 0; group < fullGroups; ++group, in += 4, target += 3) {
        const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        // Only -1 has the sign bit set, so a single test of the combined value covers all four
        // characters.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // Four values of 6 bits make 24 bits, or three bytes: "TWFu" gives 19, 22, 5 and 46,
        // together 0x4D616E, which is "Man".
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        target[0] = static_cast<unsigned char>(bits >> 16);
        target[1] = static_cast<unsigned char>(bits >> 8);
        target[2] = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const int a = table[in[0]], b = table[in[1]];
        // With two fillers the third character is itself "=", so it is replaced by 0 rather than
        // looked up, which would refuse the group.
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

ExportFileReader::ExportFileReader(QIODevice &device)
    : m_device(device) {}

QString ExportFileReader::itemError(const QString &what) const {
    // The argument continues the sentence, so callers pass a verb phrase without a full stop, such
    // as "is not an object".
    return QStringLiteral("Item %1 of the file %2.").arg(m_index).arg(what);
}

namespace {

// The three values every record has are short; anything longer is no id, kind or date.
constexpr qint64 longestRequiredText = 64;
// Longer keys name no value of a record: they are skipped unread, and not checked for repetition.
constexpr qint64 longestKeptKey = 256;

QString wrongType(const QString &key) {
    return QStringLiteral("has a value of the wrong type for \"%1\"").arg(key);
}

} // namespace

bool ExportFileReader::skipOptionalString(const QString &key) {
    // The type is checked even though the value is dropped: a number under "note" makes the file
    // unreadable for a known or oversized record just as for any other.
    switch (kindAt()) {
    case Kind::Null:
        return readLiteral("null");
    case Kind::String:
        return skipString();
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(wrongType(key)));
    }
}

bool ExportFileReader::readRequiredText(const QString &key, std::optional<QString> &value) {
    // Null leaves the value unset, so finishRecord() reports the key as missing. The text is
    // bounded by longestRequiredText and is not charged to the record's budget.
    switch (kindAt()) {
    case Kind::Null:
        value.reset();
        return readLiteral("null");
    case Kind::String: {
        QByteArray raw;
        QString text;
        bool overLimit = false;
        if (!readText(raw, text, longestRequiredText, &overLimit))
            return false;
        // Too long to be valid: refused as any other invalid value is, once the record is read.
        value = overLimit ? QStringLiteral("\uFFFD") : std::move(text);
        return true;
    }
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(wrongType(key)));
    }
}

bool ExportFileReader::readOptionalText(const QString &key, std::optional<QString> &value, RecordDraft &draft,
                                        std::optional<QByteArray> *utf8) {
    // Cleared up front so that every outcome, null included, leaves at most one of utf8 and value
    // set.
    if (utf8)
        utf8->reset();
    switch (kindAt()) {
    case Kind::Null:
        value.reset();
        return readLiteral("null");
    case Kind::String: {
        QByteArray raw;
        QString text;
        bool overLimit = false;
        if (!readString(raw, draft.budget, &overLimit))
            return false;
        // An oversized text is no failure: the record is marked and parsing goes on, so the file
        // stays readable and the records after this one can still be reached.
        if (overLimit) {
            draft.tooLarge = true;
            return true;
        }
        // The charge is the size in UTF-8, whichever form the text is kept in.
        draft.budget -= raw.size();
        // A large text stays undecoded only if decodesExactly() accepts it; otherwise it takes the
        // ordinary path, where decodeText() fails the file on invalid UTF-8.
        if (utf8 && raw.size() >= undecodedTextBytes && Utf8Text::decodesExactly(raw)) {
            value.reset();
            *utf8 = std::move(raw);
            return true;
        }
        if (!decodeText(raw, text))
            return false;
        value = std::move(text);
        return true;
    }
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(wrongType(key)));
    }
}

bool ExportFileReader::readOptionalBytes(const QString &key, std::optional<QByteArray> &value,
                                         RecordDraft &draft) {
    value.reset();
    switch (kindAt()) {
    case Kind::Null:
        return readLiteral("null");
    case Kind::String: {
        QByteArray raw;
        // The limit passed to readString() is rounded up to whole groups and so is slightly loose.
        // With a budget of 10 it is 16 characters, which would decode to 12 bytes; the test of
        // decodedSize settles such cases.
        bool overLimit = false;
        // Four characters of Base64 for three bytes.
        if (!readString(raw, draft.budget / 3 * 4 + 4, &overLimit))
            return false;
        // Counts a padded group as three full bytes, so it can exceed the real size by up to two.
        const qint64 decodedSize = raw.size() / 4 * 3;
        if (overLimit || decodedSize > draft.budget) {
            draft.tooLarge = true;
            return true;
        }
        // ASCII is valid UTF-8 as it stands, so only other bytes need the decoder below. The
        // deferred entry points at a field inside draft.record, so the draft must stay where it is
        // until takeImages() has run.
        if (isAscii(raw)) {
            draft.budget -= decodedSize;
            draft.deferred.append(DeferredBytes{&value, std::move(raw)});
            return true;
        }
        // Not Base64, so none, provided it is text at all.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString ignored = decoder.decode(raw);
        if (decoder.hasError())
            return fail(QStringLiteral("The file is not valid UTF-8 text (line %1).").arg(m_line));
        return true;
    }
    case Kind::Invalid:
        return failSyntax();
    default:
        return fail(itemError(wrongType(key)));
    }
}

std::optional<ExportedClipboardItem> ExportFileReader::readRecord() {
    RecordDraft draft;
    // Each record starts with the full allowance; nothing carries over from the one before.
    draft.budget = m_maximumItemBytes;
    if (get() != '{') {
        failSyntax();
        return std::nullopt;
    }
    skipWhitespace();
    // An empty object skips the loop and is then refused by finishRecord() for its missing "id".
    bool empty = peek() == '}';
    if (empty)
        ++m_pos;
    QByteArray keyRaw;
    QString key;
    while (!empty) {
        skipWhitespace();
        // This test also runs after a comma, so a comma right before the closing brace is a syntax
        // error.
        if (kindAt() != Kind::String) {
            failSyntax();
            return std::nullopt;
        }
        bool longKey = false;
        if (!readText(keyRaw, key, longestKeptKey, &longKey) || !expect(':'))
            return std::nullopt;
        // An overlong key has no complete text to compare, so it is neither recorded nor passed on
        // to readRecordValue().
        if (!longKey) {
            if (draft.keys.contains(key)) {
                fail(itemError(QStringLiteral("names \"%1\" more than once").arg(key)));
                return std::nullopt;
            }
            draft.keys.insert(key);
        }
        skipWhitespace();
        // The depth given for an overlong key must equal valueDepth in readRecordValue(), or the
        // nesting limit would differ with the length of the key.
        if (!(longKey ? skipValue(3) : readRecordValue(key, draft)))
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
    return finishRecord(draft);
}

bool ExportFileReader::readRecordValue(const QString &key, RecordDraft &draft) {
    // The array is level 1, the record level 2, its values from level 3 on.
    constexpr int valueDepth = 3;
    ExportedClipboardItem &record = draft.record;
    if (key == u"id") {
        if (!readRequiredText(key, draft.id))
            return false;
        // An id that does not parse counts as not known here and is refused later in
        // finishRecord(). Setting the flag at this point affects only the values that follow "id"
        // in the file.
        const std::optional<QUuid> id = draft.id ? parseUuid(*draft.id) : std::nullopt;
        draft.known = id && m_isKnown && m_isKnown(*id);
        return true;
    }
    if (key == u"contentType")
        return readRequiredText(key, draft.contentType);
    if (key == u"timestamp")
        return readRequiredText(key, draft.timestamp);
    if (key == u"isPinned")
        return readPinned(key, draft.pinned);
    if (key == u"categories")
        return readCategories(key, draft);
    // At most one of the two pointers is set, and both stay null for a key the record has no use
    // for. They point into the draft, so the readers store straight into the record.
    std::optional<QString> *text = key == u"textContent"     ? &record.textContent
                                   : key == u"sourceApp"     ? &record.sourceApp
                                   : key == u"fileSize"      ? &record.fileSize
                                   : key == u"note"          ? &record.note
                                   : key == u"extractedText" ? &record.extractedText
                                                             : nullptr;
    std::optional<QByteArray> *bytes = key == u"imageDataBase64" ? &record.imageData
                                       : key == u"socialPreviewImageDataBase64"
                                           ? &record.socialPreviewImageData
                                       : key == u"previewImageDataBase64" ? &record.previewImageData
                                                                          : nullptr;
    if (!text && !bytes)
        return skipValue(valueDepth); // another key: checked and left out
    // Stands after the required values, the pin and the collections, which are still handled for a
    // dropped record, and after the unknown keys, whose values may be of any type.
    if (draft.dropsValues())
        return skipOptionalString(key);
    // Only this field has a UTF-8 counterpart; the other texts are decoded whatever their size.
    if (text == &record.textContent)
        return readOptionalText(key, *text, draft, &record.textContentUtf8);
    return text ? readOptionalText(key, *text, draft) : readOptionalBytes(key, *bytes, draft);
}

bool ExportFileReader::readPinned(const QString &key, bool &pinned) {
    const Kind kind = kindAt();
    // Only the JSON literals count: 1 or "true" is of the wrong type and fails the file.
    if (kind == Kind::True || kind == Kind::False) {
        pinned = kind == Kind::True;
        return readLiteral(kind == Kind::True ? "true" : "false");
    }
    if (kind == Kind::Null) {
        pinned = false;
        return readLiteral("null");
    }
    if (kind == Kind::Invalid)
        return failSyntax();
    return fail(itemError(wrongType(key)));
}

bool ExportFileReader::readCategories(const QString &key, RecordDraft &draft) {
    QStringList &categories = draft.record.categories;
    categories.clear();
    const Kind kind = kindAt();
    if (kind == Kind::Null)
        return readLiteral("null");
    if (kind == Kind::Invalid)
        return failSyntax();
    if (kind != Kind::Array)
        return fail(itemError(wrongType(key)));
    ++m_pos;
    skipWhitespace();
    // The empty list is settled before the loop, since the loop demands a string after the opening
    // bracket and after each comma. That is also why ["a",] is refused.
    if (peek() == ']') {
        ++m_pos;
        return true;
    }
    for (;;) {
        skipWhitespace();
        const Kind element = kindAt();
        if (element == Kind::Invalid)
            return failSyntax();
        if (element != Kind::String)
            return fail(itemError(wrongType(key)));
        // Asked again for each element, because an earlier name in the same list may have used up
        // the budget. From then on the names are only checked.
        if (draft.dropsValues()) {
            if (!skipString())
                return false;
        } else {
            QByteArray raw;
            QString name;
            bool overLimit = false;
            if (!readText(raw, name, draft.budget, &overLimit))
                return false;
            if (overLimit) {
                // The names gathered so far go too, and the loop runs on to the closing bracket so
                // that the rest of the list is still checked.
                draft.tooLarge = true;
                categories.clear();
            } else {
                draft.budget -= raw.size();
                categories << name;
            }
        }
        skipWhitespace();
        const int c = peek();
        if (c == ']' || c == ',') {
            ++m_pos;
            if (c == ']')
                return true;
            continue;
        }
        return failSyntax();
    }
}

std::optional<ExportedClipboardItem> ExportFileReader::finishRecord(RecordDraft &draft) {
    // These checks apply to known and oversized records as well, so a bad id, type or date makes
    // the file unreadable even when the record would not be used. Their order decides which
    // problem is reported when there are several.
    if (!draft.id) {
        fail(itemError(QStringLiteral("has no \"id\"")));
        return std::nullopt;
    }
    if (!draft.contentType) {
        fail(itemError(QStringLiteral("has no \"contentType\"")));
        return std::nullopt;
    }
    if (!draft.timestamp) {
        fail(itemError(QStringLiteral("has no \"timestamp\"")));
        return std::nullopt;
    }
    // The draft holds the id only as text, so it is parsed a second time here, now with failure as
    // an error.
    const std::optional<QUuid> uuid = parseUuid(*draft.id);
    if (!uuid) {
        fail(itemError(QStringLiteral("has an \"id\" that is not a UUID")));
        return std::nullopt;
    }
    if (!StorageContentTypes::fromAnyCase(*draft.contentType)) {
        fail(itemError(QStringLiteral("has a \"contentType\" that is none of text, link, code, image, file "
                                      "and color")));
        return std::nullopt;
    }
    const std::optional<QDateTime> date = parseDate(*draft.timestamp);
    if (!date) {
        fail(itemError(QStringLiteral("has a \"timestamp\" that is not a date and time to the second with "
                                      "a zone, such as 2025-01-31T09:05:00Z")));
        return std::nullopt;
    }
    ExportedClipboardItem &record = draft.record;
    // Copied to the reader because the draft is gone when the caller asks leftOutTooLarge().
    m_leftOutTooLarge = draft.tooLarge;
    if (draft.tooLarge) {
        // Nothing of an item left out is kept, not even what was read before the limit was met.
        record = ExportedClipboardItem();
        draft.deferred.clear();
    } else if (!m_isKnown || !m_isKnown(*uuid)) {
        // The images of a record nobody needs are not decoded.
        takeImages(draft);
    }
    // Filled in after the reset above, so a record left out for its size still carries its id,
    // type, date and pin.
    record.id = *uuid;
    record.contentType = *draft.contentType;
    record.timestamp = *date;
    record.isPinned = draft.pinned;
    // record is a reference into the draft, so without the move its texts and images would be
    // copied.
    return std::move(record);
}

void ExportFileReader::takeImages(RecordDraft &draft) {
    ExportedClipboardItem &record = draft.record;
    for (DeferredBytes &d : draft.deferred) {
        using Field = ExportedClipboardItem::ImageField;
        // The entry stores only a pointer, so the kind of image is found by comparing addresses;
        // the last branch can only be previewImageData, the one field left that readRecordValue()
        // passes on.
        const Field field = d.field == &record.imageData                ? Field::image
                            : d.field == &record.socialPreviewImageData ? Field::socialPreview
                                                                        : Field::preview;
        // When decoding is off, the field itself stays none and the Base64 moves to
        // undecodedImages together with its kind.
        if (m_decodesImages)
            *d.field = ExportedClipboardItem::decodeImage(field, d.base64);
        else
            record.undecodedImages.append({field, std::move(d.base64)});
    }
}

std::optional<ExportedClipboardItem> ExportFileReader::next() {
    // Cleared before the early return, so the flag never lingers from an earlier record once
    // reading has ended.
    m_leftOutTooLarge = false;
    if (m_error || m_finished)
        return std::nullopt;
    if (!m_started) {
        m_started = true;
        // A byte-order mark before the text is allowed.
        if (peek() == 0xef) {
            // Reads the three bytes EF BB BF; a first byte of EF with anything else after it
            // cannot begin JSON.
            if (get() != 0xef || get() != 0xbb || get() != 0xbf) {
                fail(QStringLiteral("The file is not valid JSON (line 1)."));
                return std::nullopt;
            }
        }
        if (!skipWhitespace()) {
            // A reason already recorded, such as a failed read, is kept rather than replaced by
            // the claim that the file is empty.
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
        // An empty array is finished at once and goes on to the check for trailing content below.
        if (peek() == ']') {
            ++m_pos;
            m_finished = true;
        }
    } else {
        // The separator after a record is consumed at the start of the following call, so a fault
        // there is reported only after the record before it has been handed out.
        skipWhitespace();
        const int c = peek();
        if (c == ']') {
            ++m_pos;
            m_finished = true;
        } else if (c == ',') {
            ++m_pos;
        } else {
            if (c < 0 && !m_error)
                fail(QStringLiteral("The file ends before its list of items does."));
            failSyntax();
            return std::nullopt;
        }
    }
    if (m_finished) {
        if (skipWhitespace()) {
            // Taken back so that atEnd() does not report a proper end while error() holds a
            // reason.
            m_finished = false;
            fail(QStringLiteral("The file holds more after its list of items."));
        }
        return std::nullopt;
    }
    // Counted before the element is examined, so an error message names the element at fault,
    // starting from 1.
    ++m_index;
    skipWhitespace();
    const Kind kind = kindAt();
    if (kind == Kind::Invalid) {
        failSyntax();
        return std::nullopt;
    }
    // Also refuses a closing bracket right after a comma, because an element must follow one.
    if (kind != Kind::Object) {
        fail(itemError(QStringLiteral("is not an object")));
        return std::nullopt;
    }
    return readRecord();
}
