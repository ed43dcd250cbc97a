#include "platform/clipboard/ClipboardAnswerCache.h"

#include "support/TestImages.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace {

// Answers whose making the test lets finish when it chooses: each stands for bytes still being
// made elsewhere.
struct HeldAnswer {
    std::promise<QByteArray> promise;
    ClipboardAnswerCache::Source source = ClipboardAnswerSource::pending(promise.get_future().share());
    ClipboardAnswerCache::Key key() const { return ClipboardAnswerCache::keyOf(*source, QString()); }
};

class ClipboardAnswerCacheTest : public ::testing::Test {
protected:
    std::unique_ptr<ClipboardAnswerCache> open(qint64 bytes) {
        return std::make_unique<ClipboardAnswerCache>(ClipboardAnswerCache::Limits{bytes, 4}, [] {});
    }

    // Everything asked for is wanted.
    static void start(ClipboardAnswerCache &cache) {
        cache.startJobs([](const ClipboardAnswerCache::Key &) { return true; });
    }

    // Waits until `count` answers have been made, and gives them.
    static QList<ClipboardAnswerCache::Made> waitForMade(ClipboardAnswerCache &cache, int count) {
        QList<ClipboardAnswerCache::Made> made;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                made += cache.takeMade();
                return made.size() >= count;
            },
            30000));
        return made;
    }
};

// However many pastes ask before it is made, an answer is made once and every one gets the same
// bytes, not a copy each.
TEST_F(ClipboardAnswerCacheTest, AnAnswerIsMadeOnceAndShared) {
    auto cache = open(1024);
    int reads = 0;
    const QByteArray text(100, 't');
    const ClipboardAnswerCache::Source source = ClipboardAnswerSource::storedText(
        [&] {
            ++reads;
            return std::optional(text);
        },
        text.size());
    for (const QString &type : {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain")}) {
        cache->request(source, type);
        start(*cache);
    }
    const QList<ClipboardAnswerCache::Made> made = waitForMade(*cache, 1);
    ASSERT_EQ(made.size(), 1);
    ASSERT_TRUE(made[0].bytes);
    EXPECT_EQ(*made[0].bytes, text);
    EXPECT_EQ(cache->find(ClipboardAnswerCache::keyOf(*source, QStringLiteral("STRING"))), made[0].bytes);
    EXPECT_EQ(reads, 1);
}

// What sends hold counts against the bound with what is kept: an answer being sent is never let
// go of (a later paste would have it made again), the least recently used of the others goes
// first, and no new answer starts while what is held leaves no room.
TEST_F(ClipboardAnswerCacheTest, AnswersBeingSentStayAndNoneStartsWithoutRoom) {
    auto cache = open(250);
    HeldAnswer first, second, third, fourth;
    const auto make = [&](HeldAnswer &answer, int size) {
        cache->request(answer.source, QString());
        start(*cache);
        answer.promise.set_value(QByteArray(size, 'a'));
        ASSERT_EQ(waitForMade(*cache, 1).size(), 1);
    };
    make(first, 100);
    make(second, 100);
    const ClipboardAnswerCache::Bytes sendingFirst = cache->find(first.key()); // a send holds it now
    ASSERT_TRUE(sendingFirst);
    (void)cache->find(second.key()); // used last, but not being sent

    make(third, 100);
    EXPECT_EQ(cache->peakHeldBytes(), 300) << "the bound plus the answer being made";
    cache->trim();
    EXPECT_EQ(cache->heldBytes(), 200);
    EXPECT_EQ(cache->find(first.key()), sendingFirst) << "an answer being sent was let go of";
    EXPECT_FALSE(cache->find(second.key())) << "the least recently used answer no send holds goes";
    ClipboardAnswerCache::Bytes sendingThird = cache->find(third.key());
    ASSERT_TRUE(sendingThird);
    make(fourth, 100);
    const ClipboardAnswerCache::Bytes sendingFourth = cache->find(fourth.key());
    ASSERT_TRUE(sendingFourth);

    // 300 bytes held, all of them being sent: the next answer waits for room.
    HeldAnswer fifth;
    const ClipboardAnswerCache::Key fifthKey = fifth.key();
    cache->request(fifth.source, QString());
    start(*cache);
    EXPECT_TRUE(cache->waitsItsTurn(fifthKey)) << "an answer was started without room";
    fifth.promise.set_value(QByteArray(10, '5'));
    start(*cache);
    EXPECT_TRUE(cache->waitsItsTurn(fifthKey));
    EXPECT_EQ(cache->heldBytes(), 300);

    // One send ends: its answer goes, and the next one starts.
    sendingThird.reset();
    start(*cache);
    EXPECT_FALSE(cache->waitsItsTurn(fifthKey));
    ASSERT_EQ(waitForMade(*cache, 1).size(), 1);
    EXPECT_TRUE(cache->find(fifthKey));
}

// Once the content changes hands its answers go, but those still being sent stay counted until
// their sends end; an answer that was being made is not handed out.
TEST_F(ClipboardAnswerCacheTest, AnswersLetGoOfStayCountedWhileTheyAreSent) {
    auto cache = open(1024);
    HeldAnswer sent, making;
    cache->request(sent.source, QString());
    start(*cache);
    sent.promise.set_value(QByteArray(300, 's'));
    ASSERT_EQ(waitForMade(*cache, 1).size(), 1);
    ClipboardAnswerCache::Bytes held = cache->find(sent.key());
    cache->request(making.source, QString());
    start(*cache);

    cache->clear();
    making.promise.set_value(QByteArray(50, 'm'));
    EXPECT_FALSE(cache->find(sent.key()));
    EXPECT_EQ(cache->heldBytes(), 300);
    held.reset(); // its send ends
    cache->trim();
    EXPECT_EQ(cache->heldBytes(), 0);
    cache->stop();
    EXPECT_TRUE(cache->takeMade().isEmpty());
}

// A picture, stored as TIFF or kept as whatever it was copied as, is answered as each type asked
// for: its own type as it is, another converted, from its own form when that is made already.
TEST_F(ClipboardAnswerCacheTest, APictureIsAnsweredAsEachTypeFromItsOwnForm) {
    const QByteArray tiff = noisyTestImage(40, 30, "tiff");
    const QImage pixels = QImage::fromData(tiff, "tiff").convertToFormat(QImage::Format_RGB32);
    struct Case {
        const char *name;
        ClipboardAnswerCache::Source source;
        QString ownType;
    };
    int reads = 0;
    const Case cases[] = {
        {"stored", ClipboardAnswerSource::storedPicture([&] {
             ++reads;
             return std::optional(tiff);
         }),
         QStringLiteral("image/tiff")},
        {"kept as PNG",
         ClipboardAnswerSource::picture(noisyTestImage(40, 30, "png"), QStringLiteral("image/png")),
         QStringLiteral("image/png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = open(64 * 1024 * 1024);
        cache->request(c.source, c.ownType);
        start(*cache);
        ASSERT_EQ(waitForMade(*cache, 1).size(), 1);
        for (const QString &type :
             {QStringLiteral("image/png"), QStringLiteral("image/tiff"), QStringLiteral("image/bmp")}) {
            cache->request(c.source, type);
            start(*cache);
            if (type != c.ownType) {
                ASSERT_EQ(waitForMade(*cache, 1).size(), 1) << type.toStdString();
            }
            const ClipboardAnswerCache::Bytes bytes =
                cache->find(ClipboardAnswerCache::keyOf(*c.source, type));
            ASSERT_TRUE(bytes) << type.toStdString();
            EXPECT_EQ(QImage::fromData(*bytes).convertToFormat(QImage::Format_RGB32), pixels)
                << type.toStdString();
        }
    }
    EXPECT_EQ(reads, 1) << "the stored picture was read again for each type";
}

} // namespace
