#include "ui/ThumbnailCache.h"

#include <QPointer>
#include <QThreadPool>

ThumbnailCache::ThumbnailCache(int capacity, Decoder decoder, QObject *parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_pictures(capacity) {}

void ThumbnailCache::decode(const QString &key, const QByteArray &bytes) {
    m_pending.insert(key);
    ++m_decodes;
    QPointer<ThumbnailCache> self(this);
    QThreadPool::globalInstance()->start([self, key, bytes, decoder = m_decoder] {
        const QImage image = decoder(bytes);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, image] {
                if (self)
                    self->finish(key, image);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailCache::clear() {
    m_pictures.clear();
    m_pending.clear();
}

void ThumbnailCache::finish(const QString &key, const QImage &image) {
    if (!m_pending.remove(key))
        return; // the cache was emptied meanwhile
    m_pictures.insert(key, new QImage(image));
    Q_EMIT decoded(key, image);
}
