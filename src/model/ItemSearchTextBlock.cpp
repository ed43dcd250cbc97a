/*
 * Holds a run of bytes, LZ4-compressed or as given, beside two bit sets that let a search skip it.
 * Packing and appending both feed the bit sets from the raw bytes, since they cannot be read from
 * compressed data. A search asks the filter first and fetches the text only on a possible match,
 * which it must still confirm there.
 */
#include "model/ItemSearchTextBlock.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <climits>

namespace {

// The sum wraps at 32 bits and the shift keeps its top 12, so the result is 0 to 4095, one bit of
// m_pairs. The multipliers differ so that order counts: bytes 0, 1 give 2142 (word 33, bit 30),
// bytes 1, 0 give 2531.
int pairIndex(unsigned char first, unsigned char second) {
    return int((quint32(first) * 0x9E3779B1u + quint32(second) * 0x85EBCA77u) >> 20);
}

} // namespace

void ItemSearchTextBlock::note(QByteArrayView raw) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.data());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        m_bytes[bytes[i] >> 6] |= quint64(1) << (bytes[i] & 63);
        if (i + 1 < raw.size()) {
            const int pair = pairIndex(bytes[i], bytes[i + 1]);
            m_pairs[pair >> 6] |= quint64(1) << (pair & 63);
        }
    }
}

// Colliding pairs can only cause a false true, never a false false. An empty needle gives true.
bool ItemSearchTextBlock::mayHold(QByteArrayView needle) const {
    const auto *bytes = reinterpret_cast<const unsigned char *>(needle.data());
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (!((m_bytes[bytes[i] >> 6] >> (bytes[i] & 63)) & 1))
            return false;
        if (i + 1 < needle.size()) {
            const int pair = pairIndex(bytes[i], bytes[i + 1]);
            if (!((m_pairs[pair >> 6] >> (pair & 63)) & 1))
                return false;
        }
    }
    return true;
}

ItemSearchTextBlock ItemSearchTextBlock::pack(QByteArrayView raw, Effort effort) {
    ItemSearchTextBlock block;
    block.m_rawSize = raw.size();
    block.note(raw);
    // Small runs and those beyond what LZ4 takes in one call stay as they are.
    if (raw.size() >= 256 && raw.size() <= LZ4_MAX_INPUT_SIZE) {
        const int bound = LZ4_compressBound(int(raw.size()));
        QByteArray packed(bound, Qt::Uninitialized);
        const int written = effort == Effort::compact
                                ? LZ4_compress_HC(raw.data(), packed.data(), int(raw.size()), bound, 3)
                                : LZ4_compress_default(raw.data(), packed.data(), int(raw.size()), bound);
        // For 256 raw bytes the limit is 224, so 223 is the largest result kept.
        if (written > 0 && written < raw.size() - raw.size() / 8) {
            packed.truncate(written);
            packed.squeeze();
            block.m_data = std::move(packed);
            block.m_compressed = true;
            return block;
        }
    }
    block.m_data = raw.toByteArray();
    return block;
}

const char *ItemSearchTextBlock::text(QByteArray &buffer) const {
    if (!m_compressed)
        return m_data.constData();
    // The buffer never shrinks, so it may be longer than this block's text; rawSize() gives the
    // length to read.
    if (buffer.size() < m_rawSize)
        buffer.resize(m_rawSize);
    const int read =
        LZ4_decompress_safe(m_data.constData(), buffer.data(), int(m_data.size()), int(m_rawSize));
    return read == m_rawSize ? buffer.constData() : nullptr;
}

bool ItemSearchTextBlock::append(QByteArrayView raw) {
    if (m_compressed)
        return false;
    // From the last byte held on, so that the pair across the join is noted as well.
    const qsizetype from = std::max<qsizetype>(0, m_data.size() - 1);
    m_data.append(raw.data(), raw.size());
    // Bits are only ever set, so noting the joining byte twice changes nothing.
    note(QByteArrayView(m_data).sliced(from));
    m_rawSize = m_data.size();
    return true;
}
