#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Small decoded pictures by key (an item, which of its values, its byte count), decoded on the
// image pool and handed back on the cache's thread while the cache lives. Bytes that are no
// picture are remembered as a null image, so they are not read again.
class ThumbnailCache : public QObject {
    Q_OBJECT

public:
    using Decoder = std::function<QImage(const QByteArray &bytes)>;

    ThumbnailCache(int capacity, Decoder decoder, QObject *parent = nullptr);

    // The picture decoded for the key, or null when there is none yet.
    const QImage *picture(const QString &key) const { return m_pictures.object(key); }
    bool isPending(const QString &key) const { return m_pending.contains(key); }
    // Decodes the bytes off this thread; decoded() follows, unless clear() came first.
    void decode(const QString &key, const QByteArray &bytes);
    void clear();
    // How many times bytes were handed to the decoder.
    int decodeCount() const { return m_decodes; }

Q_SIGNALS:
    void decoded(const QString &key, const QImage &image);

private:
    void finish(const QString &key, const QImage &image);

    Decoder m_decoder;
    QCache<QString, QImage> m_pictures;
    QSet<QString> m_pending;
    int m_decodes = 0;
};
