/*
 * Turns the fields of one item into a lower-cased byte string to search in and, where the text is
 * cut, into summaries that tell whether a needle can occur in it. Building lower-cases and joins
 * the fields, has a text over the budget summarized, then keeps either the whole text or its start
 * with the summaries. The two query functions split a needle into the same short pieces as the
 * summaries were made from and look each one up. Piece values and filter positions must therefore
 * stay identical on both sides: a change on one side alone would make texts be missed.
 */
#include "model/ItemSearchDocument.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// A byte of 0x80 or more belongs to a non-ASCII character, so testing the top bits is enough. The
// first loop takes eight bytes at once, the second the up to seven left over; an empty view counts
// as ASCII.
bool isAscii(QByteArrayView utf8) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype length = utf8.size();
    qsizetype i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 word;
        // Copying works at any alignment, and the byte order does not matter because the mask is
        // the same for each byte.
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < length; ++i) {
        if (bytes[i] & 0x80)
            return false;
    }
    return true;
}

// The longest start of `utf8` of at most `budget` bytes that ends on a character boundary.
qsizetype cutPoint(QByteArrayView utf8, qsizetype budget) {
    if (utf8.size() <= budget)
        return utf8.size();
    // The text is longer than the budget here, so utf8[cut], the first byte left out, can be read.
    // While that byte is a continuation byte the cut would split a character, so it moves back.
    // "aé" is 61 C3 A9: with a budget of 2 the cut falls before A9, moves to 1 before C3, and only
    // "a" is kept.
    qsizetype cut = budget;
    while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// The 64-bit finalizer of MurmurHash3. Each step can be undone, so different pieces get different
// hashes, and both halves are well mixed, which matters because forEachPosition takes one position
// from each.
quint64 mix(quint64 value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

// A piece of 2 to 4 bytes as one number; the length keeps "ab" apart from "ab\0".
quint64 pieceValue(const unsigned char *at, int length) {
    // The bytes fill the low 32 bits, the first one lowest, and the length stands above them: "ab"
    // gives 0x200006261.
    quint64 value = quint64(length) << 32;
    for (int i = 0; i < length; ++i)
        value |= quint64(at[i]) << (8 * i);
    return value;
}

// The mask must be a power of two less one. Since it keeps the low bits of each position, OR-ing
// the upper half of a filter onto the lower gives the filter that the smaller size would have had
// from the start; summarize depends on this when it folds.
template <typename Visit> void forEachPosition(quint64 piece, quint64 mask, Visit visit) {
    const quint64 hash = mix(piece);
    visit(hash & mask);
    visit((hash >> 32) & mask);
}

// False means the piece was never inserted; true can also come from bits that other pieces set.
// The word count must be a power of two, or the mask would skip positions.
bool filterHolds(const quint64 *filter, qsizetype words, quint64 piece) {
    const quint64 mask = quint64(words) * 64 - 1;
    bool all = true;
    forEachPosition(piece, mask, [&](quint64 bit) { all = all && (filter[bit >> 6] >> (bit & 63)) & 1; });
    return all;
}

void appendField(QByteArray &out, const std::optional<QByteArrayView> &field, qsizetype budget, bool &cut) {
    if (field) {
        // The budget counts lower-cased bytes, since lower-casing can change the length outside
        // ASCII.
        const QByteArray lowered = ItemSearchDocument::lowercasedUtf8(*field);
        const qsizetype keep = cutPoint(lowered, budget);
        // The flag is only ever raised here, so several fields can share one.
        cut = cut || keep < lowered.size();
        out.append(lowered.constData(), keep);
    }
    // Written for an absent field too, so that the number of field ends is the same in each
    // document.
    out.append(ItemSearchDocument::fieldEnd);
}

} // namespace

QByteArray ItemSearchDocument::lowercasedUtf8(QByteArrayView utf8) {
    // For ASCII, adding 32 to a capital is the full mapping ('A' 65 becomes 'a' 97) and saves the
    // way through UTF-16. Anything else goes through QString, which also replaces invalid bytes,
    // so a stray 0xFF in the input cannot pass for a fieldEnd.
    if (isAscii(utf8)) {
        QByteArray out(utf8.size(), Qt::Uninitialized);
        char *to = out.data();
        const char *from = utf8.data();
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const char c = from[i];
            to[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
        return out;
    }
    return QString::fromUtf8(utf8).toLower().toUtf8();
}

ItemSearchDocument ItemSearchDocument::build(const Fields &fields, qsizetype budget, qsizetype wholeLimit) {
    ItemSearchDocument document;
    QByteArray &out = document.lowered;
    // The order of these calls is the layout: appEnd and textStart are simply the length reached
    // so far, so a field moved here moves what they delimit.
    appendField(out, fields.sourceApp, budget, document.otherCut);
    document.appEnd = out.size();
    appendField(out, fields.contentType, budget, document.otherCut);
    appendField(out, fields.note, budget, document.otherCut);
    appendField(out, fields.extractedText, budget, document.otherCut);
    document.textStart = out.size();

    QByteArray text;
    if (fields.text)
        text = lowercasedUtf8(*fields.text);
    // The summaries are made before it is decided whether the text is cut, because their size
    // enters the decision.
    const bool longText = text.size() > budget;
    if (longText)
        summarize(document, text);
    // A text whose summaries would take much of what they stand for (varied text, such as prose)
    // is kept whole up to a limit; the summaries pay where a long text repeats itself.
    const qsizetype summaryBytes = document.filter.size() * 8 + document.pairs.size() * 2;
    // The summaries must cost more than a quarter of the bytes they would save. With a budget of
    // 4096, a text of 20000 bytes would leave out 15904, so it is kept whole once its summaries
    // exceed 3976 bytes.
    const bool keepWhole = longText && text.size() <= wholeLimit && summaryBytes * 4 > text.size() - budget;
    const qsizetype keep = keepWhole ? text.size() : cutPoint(text, budget);
    out.append(text.constData(), keep);
    out.append(fieldEnd);
    document.textCut = keep < text.size();
    // Summaries exist only together with textCut; for a text kept in full `lowered` itself gives
    // the answer.
    if (!document.textCut) {
        document.bytes.fill(0);
        document.pairs.clear();
        document.filter.clear();
        document.unionPairs.clear();
        document.unionPieces.clear();
        document.pairsInFilter = false;
    }

    // Folding differs from lower-casing for a few characters only (final sigma, micro sign, long s,
    // a dotted capital I, ...), never in ASCII.
    const bool appAscii = !fields.sourceApp || isAscii(*fields.sourceApp);
    const bool textAscii = !fields.text || isAscii(*fields.text);
    if (!appAscii || !textAscii) {
        const QString app = fields.sourceApp ? QString::fromUtf8(*fields.sourceApp) : QString();
        const QString body = fields.text ? QString::fromUtf8(*fields.text) : QString();
        const QString foldedApp = app.toCaseFolded();
        const QString foldedBody = body.toCaseFolded();
        // One differing field is enough to keep both, so that a folded string holds two field ends
        // whichever field differs.
        if (foldedApp != app.toLower() || foldedBody != body.toLower()) {
            QByteArray &folded = document.folded;
            if (fields.sourceApp)
                folded += foldedApp.toUtf8();
            folded += fieldEnd;
            const QByteArray foldedText = foldedBody.toUtf8();
            // The folded text is shortened only when the lower-cased one is, and at its own
            // character boundary, as the two can differ in length.
            const qsizetype foldedKeep = document.textCut ? cutPoint(foldedText, budget) : foldedText.size();
            folded.append(foldedText.constData(), foldedKeep);
            folded += fieldEnd;
            document.foldedCut = foldedKeep < foldedText.size();
        }
    }
    return document;
}

void ItemSearchDocument::summarize(ItemSearchDocument &document, const QByteArray &text) {
    // The summaries of the whole text.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.constData());
    const qsizetype length = text.size();
    // One bit per byte value in four words: 'a' is 97, so word 1, bit 33.
    for (qsizetype i = 0; i < length; ++i)
        document.bytes[bytes[i] >> 6] |= quint64(1) << (bytes[i] & 63);
    // Kept per thread, so calls on different threads do not share it; it holds the pairs of the
    // previous text until it is cleared.
    thread_local std::array<quint64, 1024> seenPairs; // 65536 bits
    seenPairs.fill(0);
    qsizetype pairCount = 0;
    for (qsizetype i = 0; i + 1 < length; ++i) {
        const quint16 pair = quint16(bytes[i] | (bytes[i + 1] << 8));
        quint64 &word = seenPairs[pair >> 6];
        const quint64 bit = quint64(1) << (pair & 63);
        if (!(word & bit)) {
            word |= bit;
            ++pairCount;
        }
    }
    document.unionPairs = QVector<quint64>(seenPairs.cbegin(), seenPairs.cend());
    document.pairsInFilter = pairCount > maximumPairList;
    if (!document.pairsInFilter) {
        document.pairs.reserve(pairCount);
        // Going through the words and their bits from the lowest up gives a sorted list, which the
        // binary search in textHolds needs.
        for (int w = 0; w < int(seenPairs.size()); ++w) {
            for (quint64 word = seenPairs[w]; word; word &= word - 1)
                document.pairs.append(quint16(w * 64 + std::countr_zero(word)));
        }
    }

    // Every piece goes into a filter large enough to hold them all sparsely, which is then folded
    // (halves OR-ed together) while it stays sparse enough: its size follows the number of distinct
    // pieces without counting them.
    const qsizetype pieces = 2 * length;
    qsizetype bits = unionBits;
    while (bits < 16 * pieces && bits < 8 * maximumFilterBits)
        bits *= 2;
    QVector<quint64> filter(bits / 64, 0);
    const quint64 mask = quint64(bits) - 1;
    auto insert = [&](quint64 piece) {
        forEachPosition(piece, mask, [&](quint64 bit) { filter[bit >> 6] |= quint64(1) << (bit & 63); });
    };
    for (qsizetype i = 0; i < length; ++i) {
        if (document.pairsInFilter && i + 2 <= length)
            insert(pieceValue(bytes + i, 2));
        if (i + 3 <= length)
            insert(pieceValue(bytes + i, 3));
        if (i + 4 <= length)
            insert(pieceValue(bytes + i, 4));
    }
    auto setBits = [&](const QVector<quint64> &words) {
        qsizetype count = 0;
        for (quint64 word : words)
            count += std::popcount(word);
        return count;
    };
    // Folding about doubles the share of set bits: fold while it stays below two fifths (about 16 %
    // false answers per piece, and a needle has several), and in any case down to the largest size
    // kept.
    while (filter.size() > 8) {
        if (filter.size() * 64 == unionBits)
            document.unionPieces = filter;
        const qsizetype half = filter.size() / 2;
        QVector<quint64> folded(half);
        for (qsizetype w = 0; w < half; ++w)
            folded[w] = filter[w] | filter[w + half];
        // Above the largest size the filter is folded however dense it gets; below it, the fold is
        // made only if the result is sparse enough. Folding to 65536 bits is refused from 26215
        // set bits on.
        const bool overSize = filter.size() * 64 > maximumFilterBits;
        if (!overSize && setBits(folded) * 5 > half * 64 * 2)
            break;
        filter = std::move(folded);
    }
    if (document.unionPieces.isEmpty()) {
        // Stopped folding above the union's size: fold a copy down to it.
        QVector<quint64> folded = filter;
        while (folded.size() * 64 > unionBits) {
            const qsizetype half = folded.size() / 2;
            for (qsizetype w = 0; w < half; ++w)
                folded[w] |= folded[w + half];
            folded.resize(half);
        }
        document.unionPieces = std::move(folded);
    }
    document.filter = std::move(filter);
}

bool ItemSearchDocument::unionMayHold(QByteArrayView needle, const quint64 *pairs, const quint64 *pieces) {
    const auto *at = reinterpret_cast<const unsigned char *>(needle.data());
    const qsizetype length = needle.size();
    for (qsizetype i = 0; i + 1 < length; ++i) {
        // Any pair missing here is missing from all the texts, as these bits are exact. The pieces
        // that are found may come from different texts, so true only means that a closer look is
        // needed.
        const quint16 pair = quint16(at[i] | (at[i + 1] << 8));
        if (!((pairs[pair >> 6] >> (pair & 63)) & 1))
            return false;
    }
    for (qsizetype i = 0; i + 3 <= length; ++i) {
        if (!filterHolds(pieces, unionBits / 64, pieceValue(at + i, 3)))
            return false;
        if (i + 4 <= length && !filterHolds(pieces, unionBits / 64, pieceValue(at + i, 4)))
            return false;
    }
    return true;
}

ItemSearchDocument::TailAnswer ItemSearchDocument::textHolds(QByteArrayView needle,
                                                             const std::array<quint64, 4> &bytes,
                                                             const quint16 *pairs, qsizetype pairCount,
                                                             bool pairsInFilter, const quint64 *filter,
                                                             qsizetype filterWords) {
    const auto *at = reinterpret_cast<const unsigned char *>(needle.data());
    const qsizetype length = needle.size();
    // From the cheapest test to the dearest: bytes, then pairs, then the filter. Any piece not
    // found settles the answer as absent.
    for (qsizetype i = 0; i < length; ++i) {
        if (!((bytes[at[i] >> 6] >> (at[i] & 63)) & 1))
            return TailAnswer::absent;
    }
    if (length == 1)
        return TailAnswer::present;
    if (!pairsInFilter) {
        for (qsizetype i = 0; i + 1 < length; ++i) {
            const quint16 pair = quint16(at[i] | (at[i + 1] << 8));
            if (!std::binary_search(pairs, pairs + pairCount, pair))
                return TailAnswer::absent;
        }
        // Only the exact list can confirm a two-byte needle; with the pairs in the filter it ends
        // as unknown.
        if (length == 2)
            return TailAnswer::present;
    } else {
        for (qsizetype i = 0; i + 1 < length; ++i) {
            if (!filterHolds(filter, filterWords, pieceValue(at + i, 2)))
                return TailAnswer::absent;
        }
    }
    for (qsizetype i = 0; i + 3 <= length; ++i) {
        if (!filterHolds(filter, filterWords, pieceValue(at + i, 3)))
            return TailAnswer::absent;
        if (i + 4 <= length && !filterHolds(filter, filterWords, pieceValue(at + i, 4)))
            return TailAnswer::absent;
    }
    // Finding all pieces does not prove the needle: "abcdxbcde" holds each 3- and 4-byte piece of
    // "abcde" but not "abcde" itself.
    return TailAnswer::unknown;
}
