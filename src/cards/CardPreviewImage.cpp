/*
 * Turns encoded bytes into pictures sized for a card and keeps them in a cache limited by memory
 * use. A caller asks for a kept picture first and, on a null pointer, requests a decode; the pool
 * runs it and passes the result on to be cached and announced by signal. A generation number ties
 * these steps together: emptying the cache raises it, and results started under an older number
 * are dropped.
 */
#include "cards/CardPreviewImage.h"

#include "cards/CardGeometry.h"
#include "cards/CardTiffDecoder.h"

#include "platform/system/WorkerPools.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Shared by all instances and not reset when a cache is emptied.
std::atomic<int> decodes{0};

// Cost unit: kilobytes. A full grid of large cards on a high-density screen several times over.
constexpr int cacheKilobytes = 96 * 1024;

int costOf(const QImage &image) {
    // A null picture has no bytes but still costs 1, so remembered failures count towards the
    // limit and can be evicted. A 546 by 546 picture at 4 bytes a pixel costs 1164.
    return std::max<int>(1, int(image.sizeInBytes() / 1024));
}

QSize wantedSize(const CardPreviewImage::Picture &picture, const QSizeF &frame, qreal ratio) {
    return CardGeometry::coveringPixelSize(picture.originalSize, frame, ratio);
}

} // namespace

CardPreviewImage::CardPreviewImage(QObject *parent)
    : QObject(parent)
    , m_pictures(cacheKilobytes)
    , m_pool(WorkerPools::images()) {}

CardPreviewImage::~CardPreviewImage() = default;

// The cache owns the returned object: a later insertion or clear() may delete it, so don't hold
// the pointer across either.
const CardPreviewImage::Picture *CardPreviewImage::picture(const QString &key, const QSizeF &frame,
                                                           qreal devicePixelRatio) const {
    const Picture *picture = m_pictures.object(key);
    if (!picture)
        return nullptr;
    // A remembered failure answers for every frame size, which stops the caller from requesting it
    // again.
    if (picture->image.isNull())
        return picture;
    // The wanted size never exceeds the original, so a small image decoded whole is detailed
    // enough for any frame.
    const QSize wanted = wantedSize(*picture, frame, devicePixelRatio);
    // One pixel of rounding is no reason to decode again.
    if (picture->image.width() + 1 < wanted.width() || picture->image.height() + 1 < wanted.height())
        return nullptr;
    return picture;
}

void CardPreviewImage::request(const QString &key, const DeferredBytes &bytes, const QSizeF &frame,
                               qreal devicePixelRatio) {
    // This is the frame in pixels, not the final picture size, because the image's own size is
    // unknown until its bytes are read.
    const QSize target = (frame * devicePixelRatio).toSize();
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend()) {
        // A request for more detail on either side goes ahead and overwrites the pending size; the
        // earlier decode is not cancelled.
        if (pending->width() >= target.width() && pending->height() >= target.height())
            return;
    }
    m_pending.insert(key, target);
    ++decodes;
    const quint64 generation = m_generation;
    // The worker captures its inputs by value, so it doesn't depend on the caller's variables. A
    // read that yields nothing becomes empty bytes and thus a null picture.
    m_pool.run(
        this,
        [bytes, frame, devicePixelRatio] {
            return decode(bytes.read().value_or(QByteArray()), frame, devicePixelRatio);
        },
        [this, key, generation](const Picture &picture) { finish(key, generation, picture); });
}

void CardPreviewImage::finish(const QString &key, quint64 generation, const Picture &picture) {
    // This must come before the removal below: after a clear(), the pending entry for the key may
    // belong to a newer request.
    if (generation != m_generation)
        return; // emptied meanwhile
    m_pending.remove(key);
    // A more detailed picture of the same bytes is never replaced by a coarser one.
    if (const Picture *known = m_pictures.object(key);
        known && !picture.image.isNull() && known->image.width() > picture.image.width())
        return;
    // The cache takes ownership, and inserting under a known key deletes the older picture.
    m_pictures.insert(key, new Picture(picture), costOf(picture.image));
    Q_EMIT decoded(key);
}

CardPreviewImage::Picture CardPreviewImage::decode(const QByteArray &bytes, const QSizeF &frame,
                                                   qreal devicePixelRatio) {
    Picture picture;
    if (bytes.isEmpty())
        return picture;
    if (CardTiffDecoder::isTiff(bytes)) {
        // Captured images: read a few rows rather than the whole picture, then one smooth step.
        QSize original;
        // Sampling at twice the frame gives the smooth step several source pixels to blend: 273 by
        // 157 at ratio 2 asks for 1092 by 628. The minimum of 1 matters because an empty size is
        // refused.
        const QSize sample = (frame * devicePixelRatio * 2).toSize().expandedTo(QSize(1, 1));
        // When the sampler declines the file, control falls through to the general reader below.
        if (std::optional<QImage> sampled = CardTiffDecoder::decodeSampled(bytes, sample, &original)) {
            const QSize target = CardGeometry::coveringPixelSize(original, frame, devicePixelRatio);
            QImage image = sampled->size() == target
                               ? *sampled
                               : sampled->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            picture.image = image.convertToFormat(
                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            picture.originalSize = original;
            return picture;
        }
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize original = reader.size();
    // The reader reports the size as stored, before rotation: 4000 by 3000 with a quarter turn is
    // shown as 3000 by 4000. The flag is also part of the 270 degree value.
    if (original.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        original.transpose();
    QSize target;
    if (original.isValid()) {
        target = CardGeometry::coveringPixelSize(original, frame, devicePixelRatio);
        if (target != original && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            // The reader scales before any rotation it applies.
            QSize unrotated = target;
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                unrotated.transpose();
            reader.setScaledSize(unrotated);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return picture;
    // Some formats don't tell their size in advance; the image just read, already rotated,
    // supplies it.
    if (!original.isValid()) {
        original = image.size();
        target = CardGeometry::coveringPixelSize(original, frame, devicePixelRatio);
    }
    if (image.width() > target.width() * 2 && image.height() > target.height() * 2) {
        // Formats that cannot scale while reading come back whole: halve roughly first, then
        // smooth the last step, which looks the same as one smooth pass at a fraction of its cost.
        image = image.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Both sides must reach the target, so this step only ever shrinks.
    if (image.size() != target && image.width() >= target.width() && image.height() >= target.height())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
    picture.originalSize = original;
    return picture;
}

void CardPreviewImage::clear() {
    // Running decodes are left to finish; the new number makes their results be ignored.
    ++m_generation;
    m_pictures.clear();
    m_pending.clear();
}

int CardPreviewImage::decodeCount() {
    return decodes.load();
}

void CardPreviewImage::waitForDone() {
    m_pool.waitForDone();
}
