#pragma once

#include "transfer/ExportedClipboardItem.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// Reads an export file a record at a time, never the whole file at once, strictly: anything that
// is not JSON, a top level that is not an array, a record that is not an object, lacks "id",
// "contentType" or "timestamp" or names a key twice, a value of the wrong type, an id that is not a
// UUID (either case, no braces), a content type of no known kind, a date that is not to the second
// with "Z" or an offset, or values nested deeper than maximumDepth make the whole file unreadable.
// Keys are matched exactly; the values of other keys are checked and dropped unread; an absent
// optional value and null both mean none. An image value that is not valid Base64 is read as none.
// A record whose values together take more than maximumItemBytes is read without them and marked
// (leftOutTooLarge()), so that memory never holds more than that of one record.
class ExportFileReader {
public:
    static constexpr int maximumDepth = 32;
    // Texts in UTF-8, images decoded, collection names: what one record may hold in all.
    static constexpr qint64 maximumItemBytes = qint64(64) * 1024 * 1024;
    // From this many bytes on, an item's text is kept as the file's UTF-8
    // (ExportedClipboardItem::textContentUtf8) and stored so, never decoded on its way.
    static constexpr qsizetype undecodedTextBytes = 1 << 20;

    explicit ExportFileReader(QIODevice &device);

    // Records whose id this answers true for are of no use to the reader (duplicates): their
    // texts and images after the id are checked, not decoded, and come back as none.
    void setKnownIdTest(std::function<bool(const QUuid &)> known) { m_isKnown = std::move(known); }
    // What one record may hold, maximumItemBytes unless a test makes it smaller.
    void setMaximumItemBytes(qint64 bytes) { m_maximumItemBytes = bytes; }
    // Off: image values come back undecoded (ExportedClipboardItem::decodeImages()).
    void setDecodesImages(bool decodes) { m_decodesImages = decodes; }

    // Standard Base64 as the file holds it: a length that is a multiple of four, the alphabet
    // A-Z, a-z, 0-9, + and /, and "=" only as the filler of the last group; nothing otherwise.
    static std::optional<QByteArray> decodeBase64(QByteArrayView text);

    // The next record; nothing at the end of the array (atEnd()) or once the file turned out
    // unreadable (error()).
    std::optional<ExportedClipboardItem> next();
    // Whether the record next() answered last held more than maximumItemBytes: it comes without
    // its texts, images and collections, and stands for an item to leave out.
    bool leftOutTooLarge() const { return m_leftOutTooLarge; }
    bool atEnd() const { return m_finished; }
    // Why the file cannot be read, as a sentence.
    const std::optional<QString> &error() const { return m_error; }
    // How much of the file has been read so far.
    qint64 bytesRead() const { return m_consumedBefore + m_pos; }

private:
    enum class Kind { String, Number, Object, Array, True, False, Null, Invalid };

    bool fill();
    int peek();
    int get();
    // The four hexadecimal digits of a backslash-u escape: the UTF-16 unit they name, or -1.
    int readEscapedUnit();
    bool skipWhitespace();
    bool expect(char c);
    bool fail(const QString &message);
    bool failSyntax();
    Kind kindAt();

    // Reads a JSON string into out (UTF-8); past limit bytes it keeps nothing, checks the rest as
    // skipString does and sets overLimit.
    bool readString(QByteArray &out, qint64 limit, bool *overLimit);
    // Checks a string as readString reads it (JSON and UTF-8), keeping nothing of it.
    bool skipString();
    struct Utf8Check;
    bool skipStringRest(Utf8Check &utf8);
    bool readText(QByteArray &raw, QString &text, qint64 limit, bool *overLimit);
    // Decodes a string's UTF-8 as readText does, failing the file when it is not UTF-8.
    bool decodeText(const QByteArray &raw, QString &text);
    bool readLiteral(const char *rest);
    bool readNumber();
    bool skipValue(int depth);

    // Image values are decoded once the record is read whole, and only when its id is not known.
    struct DeferredBytes {
        std::optional<QByteArray> *field;
        QByteArray base64;
    };
    // A record while it is read, before its required values are checked.
    struct RecordDraft {
        ExportedClipboardItem record;
        std::optional<QString> id;
        std::optional<QString> contentType;
        std::optional<QString> timestamp;
        bool pinned = false; // absent and null read as false
        QVector<DeferredBytes> deferred;
        QSet<QString> keys;
        // What the record's values may still take.
        qint64 budget = 0;
        bool tooLarge = false;
        // Once the record's id turns out known, the values after it are checked and dropped
        // unread (an export writes "id" before the texts and images).
        bool known = false;
        bool dropsValues() const { return known || tooLarge; }
    };
    std::optional<ExportedClipboardItem> readRecord();
    bool readRecordValue(const QString &key, RecordDraft &draft);
    bool readRequiredText(const QString &key, std::optional<QString> &value);
    // `utf8`, when given, takes a large text as the file holds it instead of `value`.
    bool readOptionalText(const QString &key, std::optional<QString> &value, RecordDraft &draft,
                          std::optional<QByteArray> *utf8 = nullptr);
    bool readOptionalBytes(const QString &key, std::optional<QByteArray> &value, RecordDraft &draft);
    bool skipOptionalString(const QString &key);
    bool readPinned(const QString &key, bool &pinned);
    bool readCategories(const QString &key, RecordDraft &draft);
    std::optional<ExportedClipboardItem> finishRecord(RecordDraft &draft);
    // Decodes the record's images, or keeps them undecoded when the reader does not decode.
    void takeImages(RecordDraft &draft);

    QString itemError(const QString &what) const;

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumedBefore = 0;
    bool m_deviceAtEnd = false;
    qint64 m_line = 1;
    bool m_started = false;
    bool m_finished = false;
    qint64 m_index = 0; // of the record being read, from 1
    std::optional<QString> m_error;
    std::function<bool(const QUuid &)> m_isKnown;
    bool m_decodesImages = true;
    bool m_leftOutTooLarge = false;
    qint64 m_maximumItemBytes = maximumItemBytes;
};
