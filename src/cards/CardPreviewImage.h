#pragma once

#include "platform/store/DeferredBytes.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>

class WorkerPool;

// The decoded pictures of every card, shared by all of them: bytes are read from the store and
// decoded off the main thread, at a size that just covers the card's frame at the screen's pixel
// ratio (the image reader's allocation limit stays in force), and kept by a key naming the item,
// which of its images it is and the byte length (and digest) of the bytes. A card rebound to an
// item already decoded, or merely hovered or selected, decodes nothing. Bytes that do not decode
// are remembered as a null picture, so they are not read again either. Main thread only.
class CardPreviewImage : public QObject {
    Q_OBJECT
public:
    struct Picture {
        // Null for bytes that are not an image (or too large to read).
        QImage image;
        // The full size of the encoded image; invalid when it did not decode.
        QSize originalSize;
    };

    explicit CardPreviewImage(QObject *parent = nullptr);
    ~CardPreviewImage() override;

    // The picture kept for the key, if any is kept and it is detailed enough for the frame at
    // the ratio; nullptr otherwise.
    const Picture *picture(const QString &key, const QSizeF &frame, qreal devicePixelRatio) const;
    // Starts reading and decoding the bytes on a worker thread, unless a decode of the key detailed
    // enough is already under way. decoded(key) follows.
    void request(const QString &key, const DeferredBytes &bytes, const QSizeF &frame, qreal devicePixelRatio);
    bool isPending(const QString &key) const { return m_pending.contains(key); }

    // The decode itself (any thread): the image scaled, aspect kept, to just cover the frame at
    // the ratio, never enlarged; orientation applied.
    static Picture decode(const QByteArray &bytes, const QSizeF &frame, qreal devicePixelRatio);

    // Empties the cache (tests, benchmarks).
    void clear();
    // Decodes started since the process began (tests).
    static int decodeCount();
    // Waits for the decodes under way, and for any other work of the image pool (tests, benchmarks).
    void waitForDone();

Q_SIGNALS:
    void decoded(const QString &key);

private:
    void finish(const QString &key, quint64 generation, const Picture &picture);

    QCache<QString, Picture> m_pictures;
    // Key -> pixel size being decoded.
    QHash<QString, QSize> m_pending;
    quint64 m_generation = 0;
    WorkerPool &m_pool;
};
