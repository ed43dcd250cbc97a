// The searches of ItemSearchIndex; ItemSearchIndex.cpp reads the index and keeps it in step.
// One class in two files: the searches and the upkeep share the kept rows and nothing else.

#include "model/ItemSearchIndex.h"

#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContext.h"
#include "platform/system/WorkerPools.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// The first start at or after `from` of a needle of two bytes or more: 16 places at a time are
// tested for its first and last bytes together, and only the places holding both are compared.
const char *findByEnds(const char *from, const char *end, const QByteArray &needle) {
    // The caller has made sure that the range holds at least `length` bytes, so `stop` lies past
    // `from` and the last possible start can still be tested.
    const size_t length = size_t(needle.size());
    const char *stop = end - length + 1; // one past the last possible start
    const char *at = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[qsizetype(length) - 1]);
    // All 16 starts have to be possible ones. The second load then ends at `at + length + 15`,
    // which is at most `stop + length - 1`, that is `end`, so neither load reads past the text.
    for (; at + 16 <= stop; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + length - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        // Each set bit is a place where both ends fit, lowest address first, so the first one
        // confirmed is the earliest match in the group.
        while (mask) {
            const int bit = std::countr_zero(mask);
            // The ends are known to fit, so just the `length - 2` bytes between them are compared.
            // A needle of two bytes has none and is a match already.
            if (length <= 2 || std::memcmp(at + bit + 1, needle.constData() + 1, length - 2) == 0)
                return at + bit;
            // Clears the lowest set bit and so moves on to the next candidate: 0b10100 becomes
            // 0b10000.
            mask &= mask - 1;
        }
    }
#endif
    // Takes the fewer than 16 starts left over by the loop above, or the whole range where SSE2 is
    // not available.
    for (; at < stop; ++at) {
        if (*at == needle[0] && std::memcmp(at, needle.constData(), length) == 0)
            return at;
    }
    return nullptr;
}

// The first place at or after `from` where `needle` occurs, or nullptr. A needle byte that is rare
// in the texts is found by memchr (many GB/s); otherwise by its first and last bytes.
const char *findNeedle(const char *from, const char *end, const QByteArray &needle, qsizetype rareIndex) {
    // `rareIndex` is what rareByteIndex() gave for this same needle. It chooses the method and the
    // speed, not the answer: both ways return the earliest match.
    const size_t length = size_t(needle.size());
    if (from >= end || size_t(end - from) < length)
        return nullptr;
    if (rareIndex < 0)
        return findByEnds(from, end, needle);
    const char rare = needle[rareIndex];
    // A match starting at `from` has its rare byte `rareIndex` places further on, so an earlier
    // one would belong to a start before the range.
    const char *scan = from + rareIndex;
    const char *lastStart = end - length;
    while (scan < end) {
        const char *found = static_cast<const char *>(memchr(scan, rare, size_t(end - scan)));
        if (!found)
            return nullptr;
        // Steps back from the rare byte to where the needle would begin. With "abz" and
        // `rareIndex` 2, a 'z' at offset 10 gives the start 8.
        const char *start = found - rareIndex;
        // Later hits give later starts, so once one no longer leaves room for the whole needle the
        // search is over. This also keeps memcmp within the text.
        if (start > lastStart)
            return nullptr;
        if (std::memcmp(start, needle.constData(), length) == 0)
            return start;
        scan = found + 1;
    }
    return nullptr;
}
} // namespace

// False is certain: no cut text holds the needle, and callers may skip the summaries of the single
// texts. True only means that they have to be looked at.
bool ItemSearchIndex::anyTailMayHold(const QByteArray &needle) const {
    if (m_unionPairs.isEmpty())
        return false; // no text is cut
    const auto *at = reinterpret_cast<const unsigned char *>(needle.constData());
    // `m_unionBytes` has one bit for each byte value, the upper two bits choosing the word and the
    // lower six the bit: 'a' (97) is bit 33 of word 1. One needle byte that is missing there rules
    // out every cut text.
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (!((m_unionBytes[at[i] >> 6] >> (at[i] & 63)) & 1))
            return false;
    }
    return ItemSearchDocument::unionMayHold(needle, m_unionPairs.constData(), m_unionPieces.constData());
}

// Picks the needle's byte with the lowest count, the first of equals, or -1 when even that one is
// too common for memchr to pay off. The counts may be somewhat off without harm to the results,
// since findNeedle() compares the whole needle either way.
qsizetype ItemSearchIndex::rareByteIndex(const QByteArray &needle) const {
    qsizetype best = -1;
    qint64 fewest = 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const qint64 count = m_byteCounts[quint8(needle[i])];
        if (best < 0 || count < fewest) {
            best = i;
            fewest = count;
        }
    }
    // Worth it when the byte stops memchr at most once per 2,000 bytes or so.
    if (needle.size() == 1 || fewest * 2000 < m_textBytes)
        return best;
    return -1;
}

namespace {

const QVector<int> &dashboardFields() {
    // The fields a store check looks at have to be those the kept texts cover for the same search.
    // Otherwise an item's answer would depend on whether it was settled in memory or in the store.
    static const QVector<int> fields{Item::TextContent, Item::SourceApp, Item::Note, Item::ExtractedText,
                                     Item::ContentType};
    return fields;
}

const QVector<int> &panelFields() {
    static const QVector<int> fields{Item::TextContent, Item::SourceApp};
    return fields;
}

Predicate searchPredicate(const QString &query, bool lowercased) {
    // `lowercased` switches the fields and the way of comparing together: true for the dashboard's
    // search, false for the panel's. Deleted rows are left out in both, so a key that has gone
    // stale in the index is not reported.
    return Predicate::isNull(Item::DeletedAt) &&
           (lowercased ? Predicate::containsLowercasedText(dashboardFields(), query)
                       : Predicate::containsText(panelFields(), query));
}

} // namespace

StoreResult<QSet<qint64>> ItemSearchIndex::checkInStore(const QVector<qint64> &keys, const QString &query,
                                                        bool lowercased) {
    QSet<qint64> found;
    // Asks in groups of `checkBatch`: 900 keys become requests of 400, 400 and 100. An error in
    // one of them drops what the earlier ones found, as a partial answer would look like a
    // complete one.
    for (qsizetype start = 0; start < keys.size(); start += checkBatch) {
        FetchRequest request;
        request.entity = Item::entityIndex();
        request.predicate =
            Predicate::keyIn(keys.mid(start, checkBatch)) && searchPredicate(query, lowercased);
        // No columns are asked for, as the keys of the matching rows are the whole answer.
        auto rows = m_context.fetchValues(request, {});
        if (!rows)
            return rows.error();
        for (qint64 key : std::as_const(rows->keys))
            found.insert(key);
    }
    // Counts the keys asked about, not those that matched.
    m_lastStoreChecks += keys.size();
    return found;
}

StoreResult<QVector<QPair<qint64, double>>> ItemSearchIndex::unsettledMatches(const QString &query,
                                                                              bool lowercased) {
    QVector<QPair<qint64, double>> matches;
    // Items waiting to be read again and items being read now are alike here: what the index keeps
    // of them may be out of date, so the store decides.
    QVector<qint64> keys(m_dirty.cbegin(), m_dirty.cend());
    keys += QVector<qint64>(m_inFlight.cbegin(), m_inFlight.cend());
    if (keys.isEmpty())
        return matches;
    FetchRequest request;
    request.entity = Item::entityIndex();
    // One request without batches is enough, because the public searches give up beyond
    // `maximumUnsettled` (256) such keys, which is below `checkBatch`.
    request.predicate = Predicate::keyIn(keys) && searchPredicate(query, lowercased);
    // The time is fetched in its stored form so that it can be compared with Segment::time when
    // the panel's results are merged.
    auto rows = m_context.fetchValues(request, {{Item::Timestamp, FetchedColumn::Kind::Stored}});
    if (!rows)
        return rows.error();
    for (qsizetype row = 0; row < rows->size(); ++row)
        matches.append({rows->keys[row], rows->value(row, 0).toDouble()});
    m_lastStoreChecks += keys.size();
    return matches;
}

ItemSearchIndex::Verdict ItemSearchIndex::cutTextVerdict(const Segment &segment,
                                                         const QByteArray &needle) const {
    // `tail` is used as an index without a test for -1, so this may be called only for a segment
    // whose text is cut. The tail's offsets point into `m_pairs` and `m_filters`, which all tails
    // share.
    const Tail &tail = m_tails[segment.tail];
    switch (ItemSearchDocument::textHolds(needle, tail.bytes, m_pairs.constData() + tail.pairOffset,
                                          tail.pairCount, tail.pairsInFilter,
                                          m_filters.constData() + tail.filterOffset, tail.filterWords)) {
    case ItemSearchDocument::TailAnswer::present:
        return Verdict::yes;
    case ItemSearchDocument::TailAnswer::unknown:
        return Verdict::check;
    case ItemSearchDocument::TailAnswer::absent:
        break;
    }
    return Verdict::no;
}

ItemSearchIndex::Verdict ItemSearchIndex::dashboardTail(const Segment &segment,
                                                        const QByteArray &needle) const {
    // The text goes first because its summaries may settle the matter without the store. Either a
    // yes or a check is final here: the first needs no other field, and the second sends the item
    // to a store check that covers all fields anyway.
    if (segment.textCut) {
        if (const Verdict verdict = cutTextVerdict(segment, needle); verdict != Verdict::no)
            return verdict;
    }
    // The other fields have no summaries, so if one of them was cut, only the store can tell
    // whether the needle is in the part left out.
    return segment.otherCut ? Verdict::check : Verdict::no;
}

std::optional<StoreResult<QVector<qint64>>> ItemSearchIndex::lowercasedMatches(const QString &loweredQuery) {
    // The two sets are added up: 200 changed items and 57 being read make 257, one too many, and
    // the caller gets no answer from here.
    if (!m_built || m_dirty.size() + m_inFlight.size() > maximumUnsettled)
        return std::nullopt;
    // With minus infinity as the limit no item is held back for its age, and there are no extra
    // keys to check.
    return matchLowercased(loweredQuery, -std::numeric_limits<double>::infinity(), {});
}

std::optional<StoreResult<ItemSearchIndex::PartialMatches>>
ItemSearchIndex::partialLowercasedMatches(const QString &loweredQuery) {
    // An infinite `m_readThrough` means that no batch has come in yet, so there is no time down to
    // which an answer would be complete.
    if (m_built || !m_started || m_inMemory || m_readThrough == std::numeric_limits<double>::infinity() ||
        m_dirty.size() + m_inFlight.size() > maximumUnsettled)
        return std::nullopt;
    PartialMatches partial;
    partial.newerThan = m_readThrough;
    // The pinned items are passed as extra keys because they belong at the top of the list
    // whatever their age, and the reading may not have reached them.
    auto keys = matchLowercased(loweredQuery, m_readThrough, m_pinnedAtRead);
    if (!keys)
        return StoreResult<PartialMatches>(keys.error());
    partial.keys = *keys;
    partial.times.reserve(partial.keys.size());
    for (qint64 key : std::as_const(partial.keys)) {
        const auto known = m_keyToSegment.constFind(key);
        // A kept time counts only if the item is in step with the store and was strictly newer
        // than the limit, the same conditions under which matchLowercased() settles it from
        // memory.
        const bool read = known != m_keyToSegment.constEnd() && !isUnsettled(key) &&
                          m_segments[*known].time > m_readThrough;
        partial.times.append(read ? m_segments[*known].time : -std::numeric_limits<double>::infinity());
    }
    return StoreResult<PartialMatches>(std::move(partial));
}

StoreResult<QVector<qint64>> ItemSearchIndex::matchLowercased(const QString &loweredQuery, double newerThan,
                                                              const QVector<qint64> &alsoCheck) {
    m_lastStoreChecks = 0;
    // Bytes can be compared in place of characters: in UTF-8 a whole character's bytes do not turn
    // up in the middle of another's, so a byte match is a text match.
    const QByteArray needle = loweredQuery.toUtf8();
    QVector<qint64> keys;
    const qsizetype count = m_segments.size();
    // The scan covers every segment, deleted and outdated ones too. The loop below drops those, so
    // a hit alone does not make a result.
    const QVector<quint8> found = scanKeptTexts(needle, rareByteIndex(needle), false);
    QVector<qint64> check;
    const bool unsettled = !m_dirty.isEmpty() || !m_inFlight.isEmpty();
    const bool tailsMayHold = anyTailMayHold(needle);
    for (qint32 index = 0; index < count; ++index) {
        const Segment &s = m_segments[index];
        // An unsettled item is skipped even if its old text matches, since the new one may not.
        // The limit itself is excluded because other items of that very time may still be unread.
        if (!s.live || s.time <= newerThan || (unsettled && isUnsettled(s.key)))
            continue;
        if (found[index] == Scanned::found) {
            keys.append(s.key);
            continue;
        }
        // A block that could not be read says nothing about its items, so they are checked rather
        // than taken as not matching.
        if (found[index] == Scanned::unreadable) {
            check.append(s.key);
            continue;
        }
        // Nothing of this item was left out of the kept text, so not finding the needle there is
        // final.
        if (!s.textCut && !s.otherCut)
            continue;
        Verdict verdict = Verdict::no;
        // The union has ruled out all cut texts, which saves the look at this one's summaries.
        // Another cut field still needs the store.
        if (s.textCut && !tailsMayHold)
            verdict = s.otherCut ? Verdict::check : Verdict::no;
        else
            verdict = dashboardTail(s, needle);
        switch (verdict) {
        case Verdict::yes:
            keys.append(s.key);
            break;
        case Verdict::check:
            check.append(s.key);
            break;
        case Verdict::no:
            break;
        }
    }
    // The keys asked for that the pass above did not settle.
    for (qint64 key : alsoCheck) {
        if (unsettled && isUnsettled(key))
            continue; // checked with the unsettled ones below
        const auto known = m_keyToSegment.constFind(key);
        // Keys that are not in the index, or too old for the pass above, are still open. A known
        // newer one has been decided there already, and asking again would only cost a store
        // check.
        if (known == m_keyToSegment.constEnd() || m_segments[*known].time <= newerThan)
            check.append(key);
    }
    if (unsettled) {
        auto fresh = unsettledMatches(loweredQuery, true);
        if (!fresh)
            return fresh.error();
        for (const auto &[key, time] : std::as_const(*fresh))
            keys.append(key);
    }
    if (!check.isEmpty()) {
        auto checked = checkInStore(check, loweredQuery, true);
        if (!checked)
            return checked.error();
        for (qint64 key : std::as_const(*checked))
            keys.append(key);
    }
    // The keys come from the scan, the unsettled items and the store in no common order. Sorting
    // gives the promised ascending order and brings equal keys together, which std::unique needs
    // to remove them.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void ItemSearchIndex::scanBlock(const Block &block, const QByteArray &needle, qsizetype rareIndex,
                                bool panelFields, quint8 *found, QByteArray &buffer) const {
    const qsizetype first = block.firstSegment;
    const qsizetype last = first + block.segmentCount; // one past
    // The entries in `found` start as `notFound`, so leaving early is already the right answer and
    // saves the decompression.
    if (!block.text.mayHold(needle))
        return;
    const char *text = block.text.text(buffer);
    if (!text) {
        std::fill(found + first, found + last, quint8(Scanned::unreadable));
        return;
    }
    // One pass over the block; after a hit the rest of its segment is skipped.
    const char *end = text + block.text.rawSize();
    const char *position = text;
    qsizetype segment = first;
    while (position < end) {
        const char *hit = findNeedle(position, end, needle, rareIndex);
        if (!hit)
            break;
        const quint32 offset = quint32(hit - text);
        // Hits come in ascending order, so the segment cursor only moves forward. With segments at
        // offsets 0, 120 and 300, a hit at 150 stops at the second one, 30 bytes inside it.
        while (segment + 1 < last && m_segments[segment + 1].offset <= offset)
            ++segment;
        const Segment &s = m_segments[segment];
        if (offset < s.offset || offset - s.offset >= s.length) {
            // In the bytes of a deleted item that the block still holds.
            position = hit + 1;
            continue;
        }
        const quint32 inside = offset - s.offset;
        if (panelFields && inside >= s.appEnd && inside < s.textStart) {
            // In a field the panel does not search: the text may still hold it.
            position = text + s.offset + s.textStart;
            continue;
        }
        found[segment] = Scanned::found;
        position = text + s.offset + s.length;
    }
}

QVector<quint8> ItemSearchIndex::scanKeptTexts(const QByteArray &needle, qsizetype rareIndex,
                                               bool panelFields) const {
    QVector<quint8> found(m_segments.size(), Scanned::notFound);
    // The pointer is taken once, before any thread starts, so that the parts write plain bytes and
    // do not touch the shared QVector itself.
    quint8 *out = found.data();
    // A large index is cut into runs of blocks of about equal size, scanned side by side: each
    // writes the entries of its own blocks' segments only.
    constexpr qint64 bytesPerPart = 4 * 1024 * 1024;
    // One part for each full 4 MiB, from one to four: 10 MiB gives two parts, 20 MiB four. Below 8
    // MiB the scan stays on the calling thread.
    const int parts = int(std::clamp<qint64>(m_textBytes / bytesPerPart, 1, 4));
    QVector<qsizetype> bounds{0};
    const qint64 share = m_textBytes / parts;
    qint64 bytes = 0;
    for (qsizetype b = 0; b < m_blocks.size() && bounds.size() < parts; ++b) {
        bytes += m_blocks[b].text.rawSize();
        // A part ends with the block that brings the running total to its share. With two parts
        // over 10 MiB, the first ends at the block that reaches 5 MiB.
        if (bytes >= share * bounds.size())
            bounds.append(b + 1);
    }
    // Fills up to `parts + 1` bounds, so that the last part runs to the final block and parts
    // without blocks of their own are empty ranges.
    while (bounds.size() <= parts)
        bounds.append(m_blocks.size());
    auto scanPart = [&](int part) {
        // Each thread has its own buffer for decompressed blocks and reuses it from block to block
        // and from search to search.
        thread_local QByteArray buffer;
        for (qsizetype b = bounds[part]; b < bounds[part + 1]; ++b)
            scanBlock(m_blocks[b], needle, rareIndex, panelFields, out, buffer);
    };
    if (parts == 1)
        scanPart(0);
    else
        WorkerPools::parts().runParts(parts, scanPart);
    return found;
}

// For a compressed block the pointer is good until the next call that reads another one. The
// cached buffer also means that this must not run on several threads at once; scanBlock() is given
// a buffer by its caller instead.
const char *ItemSearchIndex::segmentBlockText(const Segment &segment) const {
    const ItemSearchTextBlock &text = m_blocks[segment.block].text;
    if (!text.isCompressed()) {
        QByteArray unused;
        return text.text(unused);
    }
    if (m_readBlock != qint64(segment.block)) {
        // The number is cleared before the buffer is overwritten. If reading fails, the next call
        // then tries again and does not take the spoilt buffer for the earlier block.
        m_readBlock = -1;
        if (!text.text(m_readBuffer))
            return nullptr;
        m_readBlock = segment.block;
    }
    return m_readBuffer.constData();
}

ItemSearchIndex::Verdict ItemSearchIndex::panelVerdict(const Segment &segment, const QByteArray &needle,
                                                       qsizetype rareIndex, bool tailsMayHold) const {
    // The folded copy stands in for both fields the panel searches, so the block is not read at
    // all. A cut copy that lacks the needle leaves the answer to the store.
    if (segment.folded >= 0) {
        const FoldedSegment &folded = m_foldedSegments[segment.folded];
        const char *start = m_folded.constData() + folded.offset;
        if (findNeedle(start, start + folded.length, needle, rareIndex))
            return Verdict::yes;
        return folded.cut ? Verdict::check : Verdict::no;
    }
    // The source app's field, then the text's; the fields between are not searched here.
    const char *blockText = segmentBlockText(segment);
    if (!blockText)
        return Verdict::check;
    const char *start = blockText + segment.offset;
    if (findNeedle(start, start + segment.appEnd, needle, rareIndex) ||
        findNeedle(start + segment.textStart, start + segment.length, needle, rareIndex))
        return Verdict::yes;
    return panelTail(segment, needle, tailsMayHold);
}

ItemSearchIndex::Verdict ItemSearchIndex::panelTail(const Segment &segment, const QByteArray &needle,
                                                    bool tailsMayHold) const {
    if (segment.folded >= 0)
        return m_foldedSegments[segment.folded].cut ? Verdict::check : Verdict::no;
    // Reached when the kept part lacks the needle. For a text kept whole that is final, and if the
    // union rules the needle out, no cut text needs a look.
    if (!segment.textCut || !tailsMayHold)
        return Verdict::no;
    return cutTextVerdict(segment, needle);
}

std::optional<StoreResult<QVector<qint64>>> ItemSearchIndex::newestFoldedMatches(const QString &needleText,
                                                                                 int limit) {
    // While the index is still being read (newest items first), the items read so far answer when
    // enough of them match: every item newer than the oldest time read is among them.
    const bool partial = !m_built;
    if (partial && (!m_started || m_inMemory || m_readThrough == std::numeric_limits<double>::infinity()))
        return std::nullopt;
    if (m_dirty.size() + m_inFlight.size() > maximumUnsettled)
        return std::nullopt;
    m_lastStoreChecks = 0;
    QVector<qint64> keys;
    // Nothing asked for is an empty answer, not a missing one, so the caller does not turn to the
    // store.
    if (limit < 1)
        return StoreResult<QVector<qint64>>(keys);
    // Case-insensitive comparison folds both sides; the source app and text of the items whose
    // folding differs from lower-casing are kept folded as well.
    const QByteArray needle = needleText.toCaseFolded().toUtf8();
    // An empty needle matches every item, so it needs neither a rare byte nor the summaries: the
    // newest items are simply taken in order.
    const qsizetype rareIndex = needle.isEmpty() ? -1 : rareByteIndex(needle);
    const bool tailsMayHold = !needle.isEmpty() && anyTailMayHold(needle);
    struct Found {
        qint32 index;
        bool sure;
    };
    QVector<Found> found;
    QVector<qint32> pending;
    qsizetype sure = 0;
    // Asks the store about all open candidates at once, drops those that do not match and marks
    // the rest as sure. `found` is rebuilt in its old order, so it stays newest first.
    auto settle = [&]() -> std::optional<StoreError> {
        if (pending.isEmpty())
            return std::nullopt;
        QVector<qint64> keys;
        for (qint32 index : std::as_const(pending))
            keys.append(m_segments[index].key);
        auto checked = checkInStore(keys, needleText, false);
        if (!checked)
            return checked.error();
        pending.clear();
        QVector<Found> kept;
        kept.reserve(found.size());
        for (const Found &f : std::as_const(found)) {
            if (f.sure || checked->contains(m_segments[f.index].key))
                kept.append({f.index, true});
        }
        found = std::move(kept);
        sure = found.size();
        return std::nullopt;
    };
    const bool unsettled = !m_dirty.isEmpty() || !m_inFlight.isEmpty();
    // The newest items one by one (a search with many matches stops soon), the rest through one
    // pass over the kept texts.
    QVector<quint8> scanned;
    // `m_order` runs from old to new with equal times by descending key, so walking it backwards
    // gives the newest first and equal times in storing order. The walk counts only sure matches
    // towards `limit`; open ones might still drop out.
    for (qsizetype i = m_order.size() - 1, walked = 0; i >= 0 && sure < limit; --i, ++walked) {
        const qint32 index = m_order[i];
        // All that follows in the order is at least as old, so the walk can end here.
        if (partial && m_segments[index].time <= m_readThrough)
            break;
        if (unsettled && isUnsettled(m_segments[index].key))
            continue;
        if (walked == panelWalk && !needle.isEmpty())
            scanned = scanKeptTexts(needle, rareIndex, true);
        Verdict verdict = Verdict::yes;
        if (!needle.isEmpty()) {
            const Segment &segment = m_segments[index];
            // Items with a folded copy are judged by it even after the scan, because the scan sees
            // their lower-cased text, where the folded needle may be missing although the item
            // matches.
            if (scanned.isEmpty() || segment.folded >= 0)
                verdict = panelVerdict(segment, needle, rareIndex, tailsMayHold);
            else
                verdict = scanned[index] == Scanned::found        ? Verdict::yes
                          : scanned[index] == Scanned::unreadable ? Verdict::check
                                                                  : panelTail(segment, needle, tailsMayHold);
        }
        if (verdict == Verdict::no)
            continue;
        found.append({index, verdict == Verdict::yes});
        if (verdict == Verdict::yes)
            ++sure;
        else
            pending.append(index);
        // Settling now and then lets open candidates count towards `limit`. If 30 of 64 are
        // confirmed and 20 were asked for, the walk ends here and does not go on through older
        // items.
        if (pending.size() >= 64) {
            if (auto error = settle())
                return StoreResult<QVector<qint64>>(*error);
        }
    }
    // Candidates newer than the last sure match may still be open. They have to be settled before
    // the list is cut, or an unconfirmed item could take a place.
    if (auto error = settle())
        return StoreResult<QVector<qint64>>(*error);
    if (partial && found.size() < limit)
        return std::nullopt; // older items may come first: the store answers
    QVector<QPair<qint64, double>> merged;
    // The first `limit` are enough, since merging in the unsettled items can only push these
    // further down.
    for (qsizetype i = 0; i < found.size() && i < limit; ++i)
        merged.append({m_segments[found[i].index].key, m_segments[found[i].index].time});
    if (unsettled) {
        auto fresh = unsettledMatches(needleText, false);
        if (!fresh)
            return StoreResult<QVector<qint64>>(fresh.error());
        // With a limit of 3, found times of 50, 40 and 30 and an unsettled match at 45, the sorted
        // list begins 50, 45, 40 and the last one falls away below.
        merged += *fresh;
        // Newest first, equal times in storing order.
        std::stable_sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) {
            return a.second > b.second || (a.second == b.second && a.first < b.first);
        });
    }
    for (qsizetype i = 0; i < merged.size() && keys.size() < limit; ++i)
        keys.append(merged[i].first);
    return StoreResult<QVector<qint64>>(keys);
}
