#include "transfer/ExportFileReader.h"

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

// Exactly the standard 36-character form in upper-case hexadecimal.
std::optional<QUuid> parseUuid(const QString &text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm" / "-hh:mm"; no fraction.
std::optional<QDateTime> parseDate(const QString &text) {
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
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

// Decodes a group of four at a time, so that large images decode at memory speed.
std::optional<QByteArray> ExportFileReader::decodeBase64(QByteArrayView text) {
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
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = size > 1 && text[size - 2] == '=' ? 2 : 1;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *target = reinterpret_cast<unsigned char *>(out.data());
    const qsizetype fullGroups = size / 4 - (padding ? 1 : 0);
    for (qsizetype group = 0; group < fullGroups; ++group, in += 4, target += 3) {
        const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        target[0] = static_cast<unsigned char>(bits >> 16);
        target[1] = static_cast<unsigned char>(bits >> 8);
        target[2] = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const int a = table[in[0]], b = table[in[1]];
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
    return QStringLiteral("Item %1 of the file %2.").arg(m_index).arg(what);
}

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
        if (isAscii(raw)) {
            deferred.append(DeferredBytes{&value, std::move(raw)});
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
        return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
    }
}

std::optional<ExportedClipboardItem> ExportFileReader::readRecord() {
    RecordDraft draft;
    if (get() != '{') {
        failSyntax();
        return std::nullopt;
    }
    skipWhitespace();
    bool empty = peek() == '}';
    if (empty)
        ++m_pos;
    QByteArray keyRaw;
    QString key;
    while (!empty) {
        skipWhitespace();
        if (kindAt() != Kind::String) {
            failSyntax();
            return std::nullopt;
        }
        if (!readText(keyRaw, key) || !expect(':'))
            return std::nullopt;
        skipWhitespace();
        if (!readRecordValue(key, draft))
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
    const bool skippable = key == u"textContent" || key == u"sourceApp" || key == u"fileSize" ||
                           key == u"note" || key == u"extractedText" || key == u"imageDataBase64" ||
                           key == u"socialPreviewImageDataBase64" || key == u"previewImageDataBase64";
    if (draft.skippingFor && skippable) {
        draft.skippedValues = true;
        return skipOptionalString(key);
    }
    if (key == u"id" || key == u"contentType" || key == u"timestamp") {
        std::optional<QString> &target = key == u"id"            ? draft.id
                                         : key == u"contentType" ? draft.contentType
                                                                 : draft.timestamp;
        const bool ok = readOptionalText(key, target);
        if (ok && key == u"id") {
            draft.skippingFor.reset();
            if (const std::optional<QUuid> known = draft.id ? parseUuid(*draft.id) : std::nullopt;
                known && m_isKnown && m_isKnown(*known))
                draft.skippingFor = known;
        }
        return ok;
    }
    if (key == u"textContent")
        return readOptionalText(key, record.textContent);
    if (key == u"sourceApp")
        return readOptionalText(key, record.sourceApp);
    if (key == u"fileSize")
        return readOptionalText(key, record.fileSize);
    if (key == u"note")
        return readOptionalText(key, record.note);
    if (key == u"extractedText")
        return readOptionalText(key, record.extractedText);
    if (key == u"imageDataBase64")
        return readOptionalBytes(key, record.imageData, draft.deferred);
    if (key == u"socialPreviewImageDataBase64")
        return readOptionalBytes(key, record.socialPreviewImageData, draft.deferred);
    if (key == u"previewImageDataBase64")
        return readOptionalBytes(key, record.previewImageData, draft.deferred);
    if (key == u"isPinned")
        return readPinned(key, draft.pinned);
    if (key == u"categories")
        return readCategories(key, record.categories);
    return skipValue(valueDepth); // another key: read and left out
}

bool ExportFileReader::readPinned(const QString &key, bool &pinned) {
    const Kind kind = kindAt();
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
    return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
}

bool ExportFileReader::readCategories(const QString &key, QStringList &categories) {
    categories.clear();
    const Kind kind = kindAt();
    if (kind == Kind::Null)
        return readLiteral("null");
    if (kind == Kind::Invalid)
        return failSyntax();
    if (kind != Kind::Array)
        return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
    ++m_pos;
    skipWhitespace();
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
            return fail(itemError(QStringLiteral("has a value of the wrong type for \"%1\"").arg(key)));
        QByteArray raw;
        QString name;
        if (!readText(raw, name))
            return false;
        categories << name;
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
    const std::optional<QUuid> uuid = parseUuid(*draft.id);
    if (!uuid) {
        fail(itemError(QStringLiteral("has an \"id\" that is not an upper-case UUID")));
        return std::nullopt;
    }
    const std::optional<QDateTime> date = parseDate(*draft.timestamp);
    if (!date) {
        fail(itemError(QStringLiteral("has a \"timestamp\" that is not a date and time to the second with "
                                      "a zone, such as 2025-01-31T09:05:00Z")));
        return std::nullopt;
    }
    // Values were dropped for an id a later "id" of the same record replaced.
    if (draft.skippedValues && draft.skippingFor != uuid) {
        fail(itemError(QStringLiteral("names its \"id\" more than once")));
        return std::nullopt;
    }
    // The images of a record nobody needs are not decoded.
    if (!m_isKnown || !m_isKnown(*uuid))
        takeImages(draft);
    ExportedClipboardItem &record = draft.record;
    record.id = *uuid;
    record.contentType = *draft.contentType;
    record.timestamp = *date;
    record.isPinned = draft.pinned;
    return std::move(record);
}

void ExportFileReader::takeImages(RecordDraft &draft) {
    ExportedClipboardItem &record = draft.record;
    for (DeferredBytes &d : draft.deferred) {
        if (m_decodesImages) {
            *d.field = decodeBase64(d.base64);
            continue;
        }
        using Field = ExportedClipboardItem::ImageField;
        const Field field = d.field == &record.imageData                ? Field::image
                            : d.field == &record.socialPreviewImageData ? Field::socialPreview
                                                                        : Field::preview;
        record.undecodedImages.append({field, std::move(d.base64)});
    }
}

std::optional<ExportedClipboardItem> ExportFileReader::next() {
    if (m_error || m_finished)
        return std::nullopt;
    if (!m_started) {
        m_started = true;
        // A byte-order mark before the text is allowed.
        if (peek() == 0xef) {
            if (get() != 0xef || get() != 0xbb || get() != 0xbf) {
                fail(QStringLiteral("The file is not valid JSON (line 1)."));
                return std::nullopt;
            }
        }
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
            if (c < 0 && !m_error)
                fail(QStringLiteral("The file ends before its list of items does."));
            failSyntax();
            return std::nullopt;
        }
    }
    if (m_finished) {
        if (skipWhitespace()) {
            m_finished = false;
            fail(QStringLiteral("The file holds more after its list of items."));
        }
        return std::nullopt;
    }
    ++m_index;
    skipWhitespace();
    const Kind kind = kindAt();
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
