/*
 * Runs decoding on the image pool and keeps results in a bounded cache, using the set of pending
 * keys to tell whether a result is still wanted.
 */
#include "ui/ThumbnailCache.h"

#include "platform/system/WorkerPools.h"

ThumbnailCache::ThumbnailCache(int capacity, Decoder decoder, QObject *parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_pictures(capacity) {}

void ThumbnailCache::decode(const QString &key, const QByteArray &bytes) {
    m_pending.insert(key);
    ++m_decodes;
    WorkerPools::images().run(
        this, [bytes, decoder = m_decoder] { return decoder(bytes); },
        [this, key](const QImage &image) { finish(key, image); });
}

void ThumbnailCache::clear() {
    m_pictures.clear();
    m_pending.clear();
}

void ThumbnailCache::finish(const QString &key, const QImage &image) {
    if (!m_pending.remove(key))
        return; // the cache was emptied meanwhile
    // QCache takes ownership of this copy and may evict older pictures to fit it.
    m_pictures.insert(key, new QImage(image));
    Q_EMIT decoded(key, image);
}
