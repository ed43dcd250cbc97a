#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// A run of the search index's kept texts, whole items only, held compressed (LZ4) when that saves
// room: a search reads each block on its own, on any thread, at several GB/s. The bytes and byte
// pairs it holds are noted (the pairs hashed into a few thousand bits), so that a search for what
// a block cannot hold does not decompress it.
class ItemSearchTextBlock {
public:
    // Kept texts are gathered into blocks of about this many bytes.
    static constexpr qsizetype targetBytes = 64 * 1024;

    enum class Effort {
        fast,    // on the main thread: about 500 MB/s
        compact, // off the main thread: a third less room for a tenth of the speed
    };

    ItemSearchTextBlock() = default;
    // The block of these bytes; kept as they are when compressing would not save an eighth.
    static ItemSearchTextBlock pack(QByteArrayView raw, Effort effort);

    qsizetype rawSize() const { return m_rawSize; }
    bool isCompressed() const { return m_compressed; }
    // The bytes held (capacity included).
    qsizetype heldBytes() const { return m_data.capacity() + qsizetype(sizeof(m_bytes) + sizeof(m_pairs)); }
    // False when the block certainly does not hold the needle.
    bool mayHold(QByteArrayView needle) const;

    // The block's bytes: its own, or decompressed into `buffer` (resized as needed). Nothing if
    // the compressed bytes are damaged.
    const char *text(QByteArray &buffer) const;
    // The bytes appended to an uncompressed block (gathering small ones on the main thread).
    bool append(QByteArrayView raw);

private:
    static constexpr int pairBits = 4096;
    void note(QByteArrayView raw);

    std::array<quint64, 4> m_bytes{};
    std::array<quint64, pairBits / 64> m_pairs{};
    QByteArray m_data;
    qsizetype m_rawSize = 0;
    bool m_compressed = false;
};
