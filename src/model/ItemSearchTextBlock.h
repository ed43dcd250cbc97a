#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A run of the search index's kept texts, whole items only, held compressed (LZ4) when that saves
// room: a search reads each block on its own, on any thread, at several GB/s.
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
    qsizetype heldBytes() const { return m_data.capacity(); }

    // The block's bytes: its own, or decompressed into `buffer` (resized as needed). Nothing if
    // the compressed bytes are damaged.
    const char *text(QByteArray &buffer) const;
    // The bytes appended to an uncompressed block (gathering small ones on the main thread).
    bool append(QByteArrayView raw);

private:
    QByteArray m_data;
    qsizetype m_rawSize = 0;
    bool m_compressed = false;
};
