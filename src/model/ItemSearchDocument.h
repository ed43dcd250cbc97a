#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVector>

#include <array>
#include <optional>

// What the search index keeps of one item's searched fields: their lower-cased UTF-8 in full up to
// a budget, and, for a text longer than that, small summaries of the whole text that settle most
// searches without reading it again: the bytes it holds, the byte pairs it holds (exact while
// there are few) and a Bloom filter of its 3- and 4-byte pieces. Built off the main thread.
//
// Lower-casing is QString::toLower's (full mapping, no locale), which the dashboard's search uses.
// The Fast Paste panel folds case instead (QString's case-insensitive comparison); for the source
// app and text of most items both give the same string, and for the others the folded form is kept
// as well.
class ItemSearchDocument {
public:
    // The raw UTF-8 of the fields; nothing for an absent one.
    struct Fields {
        std::optional<QByteArrayView> sourceApp;
        std::optional<QByteArrayView> contentType;
        std::optional<QByteArrayView> note;
        std::optional<QByteArrayView> extractedText;
        std::optional<QByteArrayView> text;
    };

    // Ends each field: never part of valid UTF-8, so no match runs from one field into the next.
    static constexpr char fieldEnd = char(0xFF);
    // Pieces of a text longer than the budget are summed up in a filter of at most this many bits.
    static constexpr qsizetype maximumFilterBits = qsizetype(1) << 21;
    // Up to this many distinct byte pairs are kept as an exact list; more go into the filter.
    static constexpr qsizetype maximumPairList = 256;
    // A long text whose summaries are large for its length is kept whole up to this many bytes.
    static constexpr qsizetype wholeTextLimit = 64 * 1024;

    enum class TailAnswer { absent, present, unknown };

    // Lower-cased fields, in this order: source app, content type, note, recognised text, text
    // (the text last, so that only it is cut short as a rule), each followed by fieldEnd.
    QByteArray lowered;
    qsizetype appEnd = 0;    // where the source app's field ends (after its fieldEnd)
    qsizetype textStart = 0; // where the text's field begins
    // The case-folded source app and text, each followed by fieldEnd; empty when folding gives
    // what lower-casing gives.
    QByteArray folded;
    bool textCut = false;   // the text goes on past `lowered`
    bool otherCut = false;  // the note or recognised text goes on past `lowered`
    bool foldedCut = false; // the folded text goes on past `folded`

    // For a cut text: over the whole lower-cased text.
    std::array<quint64, 4> bytes{};
    QVector<quint16> pairs; // sorted; empty with pairsInFilter
    bool pairsInFilter = false;
    QVector<quint64> filter; // Bloom filter, a power of two of bits
    // The same pieces at a fixed size (unionBits), for a union over many texts: the byte pairs
    // exactly, the 3- and 4-byte pieces as a filter made like `filter`.
    QVector<quint64> unionPairs;
    QVector<quint64> unionPieces;
    static constexpr qsizetype unionBits = 65536;

    // `budget`: bytes kept of each long field; a text whose summaries would be large for its length
    // is kept whole up to `wholeLimit` bytes.
    static ItemSearchDocument build(const Fields &fields, qsizetype budget,
                                    qsizetype wholeLimit = wholeTextLimit);

    // Whether the lower-cased text holds the needle (lower-cased UTF-8, not empty), from the
    // summaries of a cut text: present and absent are certain.
    static TailAnswer textHolds(QByteArrayView needle, const std::array<quint64, 4> &bytes,
                                const quint16 *pairs, qsizetype pairCount, bool pairsInFilter,
                                const quint64 *filter, qsizetype filterWords);
    // Whether any text whose union pieces are OR-ed into `pairs` and `pieces` can hold the needle
    // (at least two bytes): false is certain.
    static bool unionMayHold(QByteArrayView needle, const quint64 *pairs, const quint64 *pieces);
    TailAnswer textHolds(QByteArrayView needle) const {
        return textHolds(needle, bytes, pairs.constData(), pairs.size(), pairsInFilter, filter.constData(),
                         filter.size());
    }

    // Lower-casing of one field as the dashboard's search does it, in UTF-8.
    static QByteArray lowercasedUtf8(QByteArrayView utf8);

private:
    // The bytes, pairs and filter of a lower-cased text.
    static void summarize(ItemSearchDocument &document, const QByteArray &text);
};
