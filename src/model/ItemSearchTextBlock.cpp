#include "model/ItemSearchTextBlock.h"

#include <lz4.h>
#include <lz4hc.h>

#include <climits>

ItemSearchTextBlock ItemSearchTextBlock::pack(QByteArrayView raw, Effort effort) {
    ItemSearchTextBlock block;
    block.m_rawSize = raw.size();
    // Small runs and those beyond what LZ4 takes in one call stay as they are.
    if (raw.size() >= 256 && raw.size() <= LZ4_MAX_INPUT_SIZE) {
        const int bound = LZ4_compressBound(int(raw.size()));
        QByteArray packed(bound, Qt::Uninitialized);
        const int written = effort == Effort::compact
                                ? LZ4_compress_HC(raw.data(), packed.data(), int(raw.size()), bound, 3)
                                : LZ4_compress_default(raw.data(), packed.data(), int(raw.size()), bound);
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
    if (buffer.size() < m_rawSize)
        buffer.resize(m_rawSize);
    const int read =
        LZ4_decompress_safe(m_data.constData(), buffer.data(), int(m_data.size()), int(m_rawSize));
    return read == m_rawSize ? buffer.constData() : nullptr;
}

bool ItemSearchTextBlock::append(QByteArrayView raw) {
    if (m_compressed)
        return false;
    m_data.append(raw.data(), raw.size());
    m_rawSize = m_data.size();
    return true;
}
