/*
 * Checks how link previews are queued, fetched and stored, once over real HTTP and once over a
 * provider driven by hand. The network tests set up responses on a local server, queue a saved
 * link, wait for loadFinished and then read the image back from the store. The queue tests end
 * each load themselves, so order and counts can be checked without waiting on a connection. The
 * fixtures share one store, budget and clock setup, and the service works on a provider passed by
 * pointer. A test that needs other fetch limits changes them first, then builds a new provider and
 * a new service on top of it.
 */
#include "capture/SocialPreviewService.h"
#include "model/StorageBudgetManager.h"
#include "platform/network/NetworkLinkMetadataProvider.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"

#include "support/FakeClock.h"
#include "support/FakeLinkMetadataProvider.h"
#include "support/LocalHttpServer.h"
#include "support/StreamingHttpServer.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The 2000 filler bytes give the page a body well past its head. With an empty head the whole
// comes to 2073 bytes, a length the test of reading the head alone builds on.
QByteArray html(const QByteArray &head) {
    return "<!doctype html><html><head><title>Page</title>" + head + "</head><body>" + QByteArray(2000, 'x') +
           "</body></html>";
}

LocalHttpServer::Response page(const QByteArray &head) {
    return {200, html(head), "text/html; charset=utf-8"};
}

// The label is image/png whatever the bytes are, so a test can also send rubbish that claims to be
// a picture.
LocalHttpServer::Response image(const QByteArray &bytes) {
    return {200, bytes, "image/png"};
}

// The reader takes the size without the caller decoding the pixels. Bytes it cannot read give an
// invalid size of -1 by -1, which matches none of the expected sizes.
QSize imageSize(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// The service over a store in memory, a budget with a hand-driven clock and the context's
// announced updates (what sync hears) counted.
class PreviewFixture : public ::testing::Test {
protected:
    // Counts saves and not items: a save that updates three items adds one, and a save whose
    // updated list is empty adds nothing.
    PreviewFixture() {
        QObject::connect(&store.context(), &ModelContext::didSave, [this](const ModelChanges &changes) {
            if (!changes.updated.isEmpty())
                ++announcedUpdates;
        });
    }
    // The fields not named here keep their defaults. Tests that need another slow-load delay or
    // allocation limit change the returned value before they build the service from it.
    SocialPreviewService::Dependencies dependencies(LinkMetadataProvider *provider) {
        return {provider, &budget};
    }

    // The item is saved before it is queued because storedPreview leaves pending changes out of
    // its fetch. An empty result from save means that it succeeded.
    ItemPtr savedLink(const QString &text) {
        ItemPtr item = makeTextItem(text, QDateTime::currentDateTimeUtc(), QStringLiteral("link"));
        context().insert(item);
        EXPECT_FALSE(context().save().has_value());
        return item;
    }
    ModelContext &context() { return store.context(); }
    std::optional<QByteArray> storedPreview(const ItemPtr &item) {
        // Looks the row up by id instead of asking the item in hand, which may have been deleted
        // meanwhile. No value can mean a failed fetch, a missing row or a row without an image, so
        // tests of deletion also check savedTexts.
        FetchDescriptor<Item> same(Predicate::equal(Item::Id, QVariant::fromValue(item->id())));
        same.includePendingChanges = false;
        const auto found = context().fetch(same);
        if (!found || found->isEmpty())
            return std::nullopt;
        return found->first()->socialPreviewImageData();
    }

    // The order of these members matters: the settings file lies in the folder, and the budget is
    // built from the settings and the clock, so each must exist before the next.
    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/settings.json")};
    FakeClock clock;
    StorageBudgetManager budget{defaults, clock};
    TestStore store;
    int announcedUpdates = 0;
};

// Real fetches against a server on 127.0.0.1, with short stall limits so that the cases that stall
// end soon; a case that is not about stalls raises them, so that a loaded machine never fails it.
class NetworkPreviewTest : public PreviewFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        limits.pageTimeoutMs = 300;
        limits.imageTimeoutMs = 300;
        // This is 262144 bytes. The case over the cap sends 409600, and the test with the large
        // noise picture has to raise the limit.
        limits.imageByteLimit = 256 * 1024;
        // The provider is given its limits when it is built, so they must be set by this point.
        provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
        service = std::make_unique<SocialPreviewService>(dependencies(provider.get()));
    }

    // Queues a link to the page and waits until its load ends; answers whether a preview was stored.
    bool load(const QString &path) {
        const ItemPtr item = savedLink(server.url(path).toString());
        // The spy must be in place before the link is queued, or a load that ends at once would go
        // unrecorded.
        QSignalSpy finished(service.get(), &SocialPreviewService::loadFinished);
        service->enqueue(item, context());
        EXPECT_TRUE(finished.wait(60000)) << path.toStdString();
        // Each call makes a new item, so last refers to the most recent load even when the same
        // path is loaded twice.
        last = item;
        // The second signal argument tells whether a preview was stored. The check for emptiness
        // matters after a time-out, since the expectation above records the failure but does not
        // return.
        return !finished.isEmpty() && finished.first().at(1).toBool();
    }

    LocalHttpServer server;
    LinkMetadataProvider::Limits limits;
    std::unique_ptr<NetworkLinkMetadataProvider> provider;
    // Declared after the provider so that it is destroyed first, because it holds a plain pointer
    // to it.
    std::unique_ptr<SocialPreviewService> service;
    ItemPtr last;
    // Small enough to be stored as it came, so tests compare the stored bytes with it directly.
    const QByteArray picture = encodedTestImage(64, 40, QColor(200, 80, 20), "png");
};

// Each page drops the best candidate of the one before: the sharing image wins over the Twitter
// image, which wins over the icon. The three pictures differ in size, so the stored one shows
// which was chosen.
TEST_F(NetworkPreviewTest, StoresTheSharingImageThenFallsBackToTwitterAndTheIcon) {
    const QByteArray icon = encodedTestImage(16, 16, Qt::blue, "png");
    server.setResponse(
        "/og", page(R"(<meta property="og:image" content="/og.png">)"
                    R"(<meta name="twitter:image" content="/tw.png"><link rel="icon" href="/i.png">)"));
    server.setResponse(
        "/tw", page(R"(<meta name="twitter:image" content="/tw.png"><link rel="icon" href="/i.png">)"));
    // Covers two variations at once: a rel value of two words, and a relative address that
    // resolves against /icon to /i.png.
    server.setResponse("/icon", page(R"(<link rel="shortcut icon" href="i.png">)"));
    server.setResponse("/og.png", image(picture));
    server.setResponse("/tw.png", image(encodedTestImage(30, 30, Qt::green, "png")));
    server.setResponse("/i.png", image(icon));

    ASSERT_TRUE(load("/og"));
    EXPECT_EQ(storedPreview(last), picture);
    // The count kept on the item covers the UTF-8 bytes of the link text plus the image bytes, so
    // storing a preview has to raise it by the size of the picture.
    EXPECT_EQ(last->storedDataByteCount(), qint64(last->textContent()->toUtf8().size() + picture.size()));
    // Storing a preview adds to the space used, so it must also ask the budget for a cleanup. The
    // failure tests check that nothing is scheduled when nothing is stored.
    EXPECT_TRUE(budget.cleanupScheduled());
    EXPECT_GE(announcedUpdates, 1);

    ASSERT_TRUE(load("/tw"));
    EXPECT_EQ(imageSize(*storedPreview(last)), QSize(30, 30));
    ASSERT_TRUE(load("/icon"));
    EXPECT_EQ(storedPreview(last), icon);
    // The counts run over all three loads. One request each means that a page with a better
    // candidate never fetched the lesser ones it also named.
    EXPECT_EQ(server.requestCount("/og.png"), 1);
    EXPECT_EQ(server.requestCount("/tw.png"), 1);
    EXPECT_EQ(server.requestCount("/i.png"), 1);
}

TEST_F(NetworkPreviewTest, ALargeImageIsStoredDownsampled) {
    // Noise: its PNG is far larger than the JPEG the downsampler makes of it.
    QImage noise(2400, 1600, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same encoded size, on each run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // Writes whole 32-bit pixels; RGB32 expects the top byte to be 0xff, which the mask sets
        // over the random bits.
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "png");
    // One byte above the real size lets the picture through whether the limit itself counts as
    // allowed or not.
    limits.imageByteLimit = bytes.size() + 1;
    // Megabytes over a loaded loopback can pause longer than the short stall limit.
    limits.pageTimeoutMs = 30000;
    limits.imageTimeoutMs = 30000;
    provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
    service = std::make_unique<SocialPreviewService>(dependencies(provider.get()));
    server.setResponse("/big", page(R"(<meta property="og:image" content="/big.png">)"));
    server.setResponse("/big.png", image(bytes));

    ASSERT_TRUE(load("/big"));
    const QSize stored = imageSize(*storedPreview(last));
    // The longer side is brought down to 1200, so 2400 by 1600 is halved. Checking the longer side
    // keeps the test free of how the shorter one is rounded.
    EXPECT_EQ(qMax(stored.width(), stored.height()), 1200);
    EXPECT_LT(storedPreview(last)->size(), bytes.size());
}

TEST_F(NetworkPreviewTest, AnImageThatArrivesSlowlyButSteadilyIsStored) {
    // Longer in all than the stall limit, but never silent for long: a slow network, not a dead one.
    limits.imageTimeoutMs = 3000;
    provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
    service = std::make_unique<SocialPreviewService>(dependencies(provider.get()));
    server.setResponse("/slow", page(R"(<meta property="og:image" content="/slow.png">)"));
    LocalHttpServer::Response slow = image(picture);
    // Twelve pieces with 500 ms between them take at least 5.5 seconds, beyond the 3 second stall
    // limit, while each pause stays far below it. A limit on the total time would fail here.
    slow.chunkCount = 12;
    slow.chunkIntervalMs = 500;
    server.setResponse("/slow.png", slow);

    ASSERT_TRUE(load("/slow"));
    EXPECT_EQ(storedPreview(last), picture);

    // A server that keeps it coming for longer than the ceiling is given up all the same.
    limits.transferCeilingMs = 1000;
    // The same picture needs over 5 seconds against a ceiling of 1 second, so the steady flow of
    // data no longer saves it. The stall limit stays at 3 seconds and is not what ends the load.
    provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
    service = std::make_unique<SocialPreviewService>(dependencies(provider.get()));
    EXPECT_FALSE(load("/slow"));
    EXPECT_EQ(storedPreview(last), std::nullopt);
}

// One way for a load to fail. The cases run in turn through one service, so each also shows that
// the failure before it left the queue usable.
struct RefusedCase {
    const char *name;
    // Sets the server up for "/page"; the test folder holds "local.png", a real image.
    std::function<void(LocalHttpServer &, const QString &localImage, const QByteArray &picture)> setUp;
};

TEST_F(NetworkPreviewTest, EveryFailureEndsWithoutAPreview) {
    QTemporaryDir local;
    const QString localImage = local.filePath(QStringLiteral("local.png"));
    {
        // The inner block closes the file, which flushes it to disk before a case refers to it.
        QFile file(localImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // It has to be a picture that could be stored: if a local address were followed, a preview
        // would appear and the case would fail.
        file.write(picture);
    }
    const QList<RefusedCase> cases{
        {"a page that names no image",
         [](LocalHttpServer &s, const QString &, const QByteArray &) { s.setResponse("/page", page("")); }},
        {"a page slower than its deadline",
         [](LocalHttpServer &s, const QString &, const QByteArray &) {
             s.setResponse("/page", {200, html(""), "text/html", -1, true});
         }},
        {"an image that never finishes",
         [](LocalHttpServer &s, const QString &, const QByteArray &p) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             s.setResponse("/img", {200, p, "image/png", -1, true});
         }},
        {"an image cut off part way",
         [](LocalHttpServer &s, const QString &, const QByteArray &p) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             // Twenty bytes of a PNG hold the 8-byte signature, the length and type of the first
             // chunk, and the width. The height and the pixels are missing.
             s.setResponse("/img", {200, p, "image/png", 20});
         }},
        {"an image over the byte cap",
         [](LocalHttpServer &s, const QString &, const QByteArray &) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             s.setResponse("/img", image(QByteArray(400 * 1024, '\x7f')));
         }},
        {"bytes that are no image",
         [](LocalHttpServer &s, const QString &, const QByteArray &) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             // The response still says image/png, so the refusal has to come from the bytes and
             // not from the declared type.
             s.setResponse("/img", image("<html>not an image</html>"));
         }},
        {"an image naming a local file",
         [](LocalHttpServer &s, const QString &file, const QByteArray &) {
             s.setResponse("/page", page(R"(<meta property="og:image" content=")" +
                                         QUrl::fromLocalFile(file).toEncoded() + R"(">)"));
         }},
        {"an image redirected to a local file",
         [](LocalHttpServer &s, const QString &file, const QByteArray &) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             // The address in the page is plain HTTP and the file appears only in the redirect, so
             // a check of the page's own addresses would not be enough.
             s.setResponse(
                 "/img",
                 {302, "", "text/plain", -1, false, {{"Location", QUrl::fromLocalFile(file).toEncoded()}}});
         }},
        {"a page redirected to a local file",
         [](LocalHttpServer &s, const QString &file, const QByteArray &) {
             s.setResponse(
                 "/page",
                 {302, "", "text/plain", -1, false, {{"Location", QUrl::fromLocalFile(file).toEncoded()}}});
         }},
        {"a vector image",
         [](LocalHttpServer &s, const QString &, const QByteArray &) {
             s.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
             // The drawing is tiny and well formed and carries its proper type, so neither the
             // byte cap nor damaged data accounts for the refusal.
             s.setResponse("/img", {200,
                                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                    R"(<rect width="10" height="10" fill="red"/></svg>)",
                                    "image/svg+xml"});
         }},
    };
    for (const RefusedCase &refused : cases) {
        SCOPED_TRACE(refused.name);
        // A new server for each case keeps responses set by an earlier one, such as /img, from
        // answering here.
        LocalHttpServer fresh;
        ASSERT_TRUE(fresh.listen());
        refused.setUp(fresh, localImage, picture);
        const ItemPtr item = savedLink(fresh.url(QStringLiteral("/page")).toString());
        QSignalSpy finished(service.get(), &SocialPreviewService::loadFinished);
        service->enqueue(item, context());
        // Five seconds leave ample room over the 300 ms stall limits. A load that never reports
        // its end stops the test here, before the signal's arguments are read.
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(finished.first().at(1).toBool());
        EXPECT_FALSE(storedPreview(item).has_value());
        // A failed load must give back its place and drop its entry; otherwise two failures would
        // fill both places, and the link could not be queued again.
        EXPECT_EQ(service->activeRequestCount(), 0);
        EXPECT_FALSE(service->isQueued(item->id()));
    }
    // Checked once after the whole list, since a single stored preview among the cases would have
    // scheduled a cleanup.
    EXPECT_FALSE(budget.cleanupScheduled());
}

TEST_F(NetworkPreviewTest, AnImageBeyondTheAllocationLimitIsRefused) {
    auto small = dependencies(provider.get());
    // This limit belongs to the service and not to the fetch, so the provider stays. Decoded at 4
    // bytes a pixel, 2000 by 2000 takes about 15 MB, well over the 4 MB allowed.
    small.imageAllocationLimitMB = 4;
    service = std::make_unique<SocialPreviewService>(small);
    server.setResponse("/page", page(R"(<meta property="og:image" content="/img">)"));
    server.setResponse("/img", image(encodedTestImage(2000, 2000, Qt::white, "png")));
    EXPECT_FALSE(load("/page"));
    EXPECT_FALSE(storedPreview(last).has_value());
}

// The page up to its closing tag is 2114 bytes, 2073 plus 41 for the meta tag. The cut at 2273
// therefore falls 159 bytes into the filler that follows, long after the head is complete.
TEST_F(NetworkPreviewTest, OnlyTheHeadOfThePageIsRead) {
    // The body never ends: the load still goes on once the head has arrived.
    server.setResponse("/page",
                       {200, html(R"(<meta property="og:image" content="/img">)") + QByteArray(1 << 20, 'y'),
                        "text/html", qint64(html("").size()) + 200, true});
    server.setResponse("/img", image(picture));
    EXPECT_TRUE(load("/page"));
}

TEST_F(NetworkPreviewTest, ThreeLinksLoadTwoAtATime) {
    // Pages that never answer: each load lasts until the page deadline.
    for (const char *path : {"/1", "/2", "/3"})
        server.setResponse(path, {200, html(""), "text/html", -1, true});
    QSignalSpy finished(service.get(), &SocialPreviewService::loadFinished);
    for (const char *path : {"/1", "/2", "/3"})
        service->enqueue(savedLink(server.url(path).toString()), context());

    // The two loads run side by side, each over a connection of its own: they reach the server in
    // either order.
    const auto sorted = [](QStringList paths) {
        // Sorts the first two paths and leaves the third where it is, so a third link that got
        // ahead of its turn would still show. The minimum keeps the range inside a shorter list.
        std::sort(paths.begin(), paths.begin() + std::min<qsizetype>(2, paths.size()));
        return paths;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 2000));
    // The wait above ends at the second request. This pause gives a wrongly started third one time
    // to arrive, yet is shorter than the 300 ms after which a place becomes free.
    QTest::qWait(100);
    EXPECT_EQ(sorted(server.requests()), (QStringList{"/1", "/2"}));
    EXPECT_EQ(service->activeRequestCount(), 2);
    EXPECT_EQ(service->pendingCount(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 3; }, 5000));
    EXPECT_EQ(sorted(server.requests()), (QStringList{"/1", "/2", "/3"}));
    EXPECT_EQ(service->activeRequestCount(), 0);
}

TEST_F(NetworkPreviewTest, TwoTricklingServersDoNotHoldBackAThirdLinksPreview) {
    // A page and an image that come a byte at a time: never silent long enough for a stall, so each
    // load would last until the ceiling of minutes.
    limits = LinkMetadataProvider::Limits();
    provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
    auto quick = dependencies(provider.get());
    // A load that has run for 300 ms counts as slow and no longer keeps a waiting link from
    // starting, which is what lets the third one in.
    quick.slowLoadAfterMs = 300;
    service = std::make_unique<SocialPreviewService>(quick);
    StreamingHttpServer trickling;
    ASSERT_TRUE(trickling.listen());
    StreamingHttpServer::Response drip;
    drip.kind = StreamingHttpServer::Response::Kind::Drip;
    // At one byte every 100 ms the declared 1048576 bytes would take about 29 hours, so neither
    // load can complete during the test.
    drip.declaredLength = 1 << 20;
    drip.dripMs = 100;
    drip.contentType = "text/html";
    trickling.setResponse(QStringLiteral("/page"), drip);
    drip.contentType = "image/png";
    trickling.setResponse(QStringLiteral("/image.png"), drip);
    server.setResponse("/names-slow-image",
                       page(R"(<meta property="og:image" content=")" +
                            trickling.url(QStringLiteral("/image.png")).toEncoded() + R"(">)"));
    server.setResponse("/fast", page(R"(<meta property="og:image" content="/fast.png">)"));
    server.setResponse("/fast.png", image(picture));

    QSignalSpy finished(service.get(), &SocialPreviewService::loadFinished);
    service->enqueue(savedLink(trickling.url(QStringLiteral("/page")).toString()), context());
    service->enqueue(savedLink(server.url(QStringLiteral("/names-slow-image")).toString()), context());
    const ItemPtr fast = savedLink(server.url(QStringLiteral("/fast")).toString());
    service->enqueue(fast, context());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000));
    // Just the fast link has ended, although it was queued last. The next lines confirm it by the
    // item id, the first argument of the signal.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).value<QUuid>(), fast->id());
    EXPECT_TRUE(finished.first().at(1).toBool());
    EXPECT_EQ(storedPreview(fast), picture);
    // Both trickling loads go on meanwhile.
    EXPECT_EQ(service->activeRequestCount(), 2);
    EXPECT_EQ(service->slowRequestCount(), 2);
    // The connection exists only if the second load got past its page and asked for the image, so
    // the two loads are held up at different stages. It must be checked before it is used below.
    ASSERT_TRUE(trickling.connection(QStringLiteral("/image.png")));
    EXPECT_FALSE(trickling.connection(QStringLiteral("/page"))->closedByClient.load());
    EXPECT_FALSE(trickling.connection(QStringLiteral("/image.png"))->closedByClient.load());
    // The trickling server is local to this test and goes before the fixture's members do.
    // Dropping the service and then the provider here ends the open loads while that server still
    // exists.
    service.reset();
    provider.reset();
}

TEST_F(NetworkPreviewTest, AnItemDeletedWhileItsPageLoadsEndsTheLoadBeforeTheImage) {
    // The page is held until the item is gone, so the deletion always falls while the page loads;
    // the stall limit is raised so that a slow machine does not end the load first.
    limits.pageTimeoutMs = 30000;
    limits.imageTimeoutMs = 30000;
    provider = std::make_unique<NetworkLinkMetadataProvider>(limits);
    service = std::make_unique<SocialPreviewService>(dependencies(provider.get()));
    LocalHttpServer::Response held = page(R"(<meta property="og:image" content="/img">)");
    held.hold = true;
    server.setResponse("/page", held);
    server.setResponse("/img", image(picture));
    const ItemPtr item = savedLink(server.url(QStringLiteral("/page")).toString());
    QSignalSpy finished(service.get(), &SocialPreviewService::loadFinished);
    QSignalSpy requested(&server, &LocalHttpServer::requestReceived);
    service->enqueue(item, context());
    // Once the server has seen the request, the page load is certainly under way, and the deletion
    // below falls in the middle of it.
    ASSERT_TRUE(requested.wait(60000));
    context().remove(item);
    ASSERT_FALSE(context().save().has_value());
    server.release(QStringLiteral("/page"));

    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.first().at(1).toBool());
    EXPECT_EQ(server.requestCount("/page"), 1);
    // The service has to look at the item again between page and image: the page names /img, yet
    // it is never asked for.
    EXPECT_EQ(server.requestCount("/img"), 0);
    EXPECT_TRUE(savedTexts(context()).isEmpty());
}

// Queue decisions, over a provider the test completes by hand.
class QueueTest : public PreviewFixture {
protected:
    QueueTest()
        : service(dependencies(&provider)) {}

    // Declared before the service, which is built with its address.
    FakeLinkMetadataProvider provider;
    SocialPreviewService service;
    const QByteArray picture = encodedTestImage(20, 10, Qt::red, "png");
};

TEST_F(QueueTest, TwoLoadsRunAtATimeFirstComeFirstServed) {
    const ItemPtr a = savedLink("https://a.example/");
    const ItemPtr b = savedLink("https://b.example/");
    const ItemPtr c = savedLink("https://c.example/");
    for (const ItemPtr &item : {a, b, c})
        service.enqueue(item, context());
    service.enqueue(c, context()); // waiting: no second entry
    service.enqueue(a, context()); // loading: no second fetch

    EXPECT_EQ(provider.openPages(), (QList<QUrl>{QUrl("https://a.example/"), QUrl("https://b.example/")}));
    EXPECT_EQ(service.activeRequestCount(), 2);
    EXPECT_EQ(service.pendingCount(), 1);

    // A load that ends without an image frees its place just as a successful one does, and the
    // waiting link starts within this call, with no turn of the event loop.
    provider.complete(QUrl("https://b.example/"), std::nullopt);
    EXPECT_EQ(provider.openPages(), (QList<QUrl>{QUrl("https://a.example/"), QUrl("https://c.example/")}));
    EXPECT_FALSE(service.isQueued(b->id()));

    provider.complete(QUrl("https://a.example/"), picture);
    provider.complete(QUrl("https://c.example/"), picture);
    EXPECT_EQ(service.activeRequestCount(), 0);
    EXPECT_EQ(storedPreview(a), picture);
    EXPECT_EQ(storedPreview(c), picture);
    EXPECT_FALSE(storedPreview(b).has_value());

    // Done means one attempt: a page without an image is tried again when queued again.
    service.enqueue(b, context());
    // Four requests are a, b, c and b again, which also proves that the repeated calls for a and c
    // above caused no fetch.
    EXPECT_EQ(provider.requests().size(), 4);
}

// Loads turn slow at the next turn of the event loop.
class SlowLoadQueueTest : public PreviewFixture {
protected:
    SlowLoadQueueTest()
        : service([this] {
            // The delay has to be set before the service is built, so the changed dependencies are
            // made inside the initialiser.
            auto quick = dependencies(&provider);
            quick.slowLoadAfterMs = 0;
            return quick;
        }()) {}

    void enqueue(const QString &url) { service.enqueue(savedLink(url), context()); }
    bool allSlow() {
        // Slow loads let waiting ones start, so the active count can rise during the wait. The
        // counts agree again once the newcomers are slow too.
        return QTest::qWaitFor([&] { return service.slowRequestCount() == service.activeRequestCount(); },
                               5000);
    }

    FakeLinkMetadataProvider provider;
    SocialPreviewService service;
};

// Follows the number of loads upward: two while they are fresh, three and then four as the earlier
// ones turn slow. At four, a new link pushes out the oldest.
TEST_F(SlowLoadQueueTest, SlowLoadsMakeRoomAndTheOldestEndsWhenTheQueueWouldWait) {
    QSignalSpy finished(&service, &SocialPreviewService::loadFinished);
    enqueue("https://a.example/");
    enqueue("https://b.example/");
    enqueue("https://c.example/");
    EXPECT_EQ(service.activeRequestCount(), 2); // two at once while neither is slow
    ASSERT_TRUE(allSlow());
    EXPECT_EQ(service.activeRequestCount(), 3);
    enqueue("https://d.example/");
    ASSERT_TRUE(allSlow());
    EXPECT_EQ(service.activeRequestCount(), SocialPreviewService::maximumLoadsAtOnce);
    EXPECT_TRUE(provider.cancelledPages().isEmpty());
    EXPECT_TRUE(finished.isEmpty());

    // All four are slow: a new link ends the oldest rather than wait behind them.
    const ItemPtr e = savedLink("https://e.example/");
    service.enqueue(e, context());
    // The cancellation happens inside the call to enqueue: no event loop has run since, and the
    // new link already has the free place.
    EXPECT_EQ(provider.cancelledPages(), QList<QUrl>{QUrl("https://a.example/")});
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().at(1).toBool());
    EXPECT_EQ(provider.openPages(), (QList<QUrl>{QUrl("https://b.example/"), QUrl("https://c.example/"),
                                                 QUrl("https://d.example/"), QUrl("https://e.example/")}));
    EXPECT_TRUE(service.isQueued(e->id()));

    // A slow load that still ends well stores its preview.
    const QByteArray picture = encodedTestImage(20, 10, Qt::red, "png");
    provider.complete(QUrl("https://b.example/"), picture);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_TRUE(finished.last().at(1).toBool());
    // The four loads after the replacement were b, c, d and e; with b done, three remain.
    EXPECT_EQ(service.activeRequestCount(), 3);
}

TEST_F(QueueTest, OnlyLiveLinkItemsWithoutAPreviewAndAWebAddressAreQueued) {
    const struct {
        const char *name;
        const char *type;
        const char *text;
        bool queued;
    } cases[] = {
        {"https link", "link", "https://example.com/a", true},
        {"scheme and type in capitals", "Link", "HTTP://example.com/b", true},
        {"text item", "text", "https://example.com/c", false},
        {"mail link", "link", "mailto:someone@example.com", false},
        {"ftp link", "link", "ftp://example.com/file", false},
        {"local file", "link", "file:///etc/passwd", false},
        {"not an address", "link", "just words", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ItemPtr item = makeTextItem(QString::fromUtf8(c.text), QDateTime::currentDateTimeUtc(), c.type);
        // The item is inserted but not saved, so the cases with a web address also show that a
        // link can be queued before its first save.
        context().insert(item);
        service.enqueue(item, context());
        EXPECT_EQ(service.isQueued(item->id()), c.queued);
    }

    const ItemPtr withPreview = savedLink("https://example.com/has");
    // This item and the next have a valid link address and are turned away for their state alone:
    // one already has an image, the other carries a deletion date.
    withPreview->setSocialPreviewImageData(picture);
    const ItemPtr marked = savedLink("https://example.com/marked");
    marked->setDeletedAt(QDateTime::currentDateTimeUtc());
    for (const ItemPtr &item : {withPreview, marked}) {
        service.enqueue(item, context());
        EXPECT_FALSE(service.isQueued(item->id()));
    }
}

TEST_F(QueueTest, AnItemDeletedWhileItsPreviewLoadsGetsNothing) {
    const ItemPtr removed = savedLink("https://removed.example/");
    const ItemPtr marked = savedLink("https://marked.example/");
    service.enqueue(removed, context());
    service.enqueue(marked, context());

    // Two kinds of deletion are tried: this row is removed altogether, while the other stays in
    // the store with a deletion date.
    context().remove(removed);
    ASSERT_FALSE(context().save().has_value());
    marked->setDeletedAt(QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(context().save().has_value());

    // Both loads deliver a good picture, so what keeps it from being stored is the state of the
    // item when the load ends.
    provider.complete(QUrl("https://removed.example/"), picture);
    provider.complete(QUrl("https://marked.example/"), picture);
    EXPECT_EQ(service.activeRequestCount(), 0);
    // The dropped pictures must not leave an unsaved change behind either, as a later save would
    // write it.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(savedTexts(context()), QStringList{"https://marked.example/"}); // no row came back
    EXPECT_FALSE(storedPreview(marked).has_value());
    EXPECT_FALSE(budget.cleanupScheduled());
}

} // namespace
