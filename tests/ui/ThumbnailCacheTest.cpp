/*
 * Checks that a thumbnail cache hands bytes to its decoder on worker threads, announces the
 * finished picture, and may be deleted while a decode runs. The decoder used here makes a square
 * as wide as the input is long, so three bytes give a 3 by 3 picture.
 */
#include "ui/ThumbnailCache.h"
#include "platform/system/WorkerPools.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QImage square(const QByteArray &bytes) {
    QImage image(int(bytes.size()), int(bytes.size()), QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

TEST(ThumbnailCacheTest, DecodesOffThisThreadAndKeepsThePicture) {
    ThumbnailCache cache(4, square);
    QSignalSpy decoded(&cache, &ThumbnailCache::decoded);
    cache.decode(QStringLiteral("a"), QByteArray("abc"));
    EXPECT_TRUE(cache.isPending(QStringLiteral("a")));
    ASSERT_TRUE(decoded.wait());
    ASSERT_NE(cache.picture(QStringLiteral("a")), nullptr);
    EXPECT_EQ(cache.picture(QStringLiteral("a"))->size(), QSize(3, 3));
    EXPECT_FALSE(cache.isPending(QStringLiteral("a")));
}

// A cache may go while its decodes run: their pictures are dropped, nothing touches it.
TEST(ThumbnailCacheTest, ACacheDestroyedWhileDecodingIsLeftAlone) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto *cache = new ThumbnailCache(4, [gate](const QByteArray &bytes) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return square(bytes);
    });
    int delivered = 0;
    QObject::connect(cache, &ThumbnailCache::decoded, [&delivered] { ++delivered; });
    cache->decode(QStringLiteral("a"), QByteArray("abc"));
    // The gate is still shut, so the decode cannot have finished by now.
    delete cache;
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // First the workers finish, then any result they posted is delivered; without both steps, a
    // count of 0 would prove nothing.
    WorkerPools::images().waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 0);
}
