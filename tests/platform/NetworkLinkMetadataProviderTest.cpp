#include "platform/network/NetworkLinkMetadataProvider.h"

#include "support/StreamingHttpServer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Response = StreamingHttpServer::Response;

// Hostile servers against the real provider. What the server manages to send before the
// connection closes bounds everything the process could have buffered of it: the kernel's socket
// buffers are all that lies between a client that stops reading and the server.
class NetworkLinkMetadataProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        limits.pageTimeoutMs = 1000;
        limits.imageTimeoutMs = 1000;
        limits.imageByteLimit = 256 * 1024;
        limits.pageByteLimit = 64 * 1024;
    }

    // Fetches the preview of the page and answers whether it completed with an image.
    std::optional<QByteArray> fetch(NetworkLinkMetadataProvider &provider, const QString &path) {
        bool completed = false;
        std::optional<QByteArray> image;
        provider.fetchPreviewImage(server.url(path), {}, [&](std::optional<QByteArray> bytes) {
            completed = true;
            image = std::move(bytes);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, 60000)) << path.toStdString();
        return image;
    }

    // Waits until the server sees the connection for `path` closed by the client; the provider is
    // still alive meanwhile, so only its own ending of the transfer can close it.
    bool closedByClient(const QString &path) {
        return QTest::qWaitFor(
            [&] {
                const auto connection = server.connection(path);
                return connection && connection->closedByClient.load();
            },
            10000);
    }

    static Response page(const char *imagePath) {
        return {Response::Kind::Fixed,
                QByteArray("<html><head><meta property=\"og:image\" content=\"") + imagePath +
                    "\"></head><body></body></html>",
                "text/html"};
    }

    StreamingHttpServer server;
    LinkMetadataProvider::Limits limits;
    // The socket buffers of both ends on loopback, the reply's own window and some slack: far
    // below what an unbounded reader takes in, which is everything the server sends.
    static constexpr qint64 inFlightAllowance = 32 * 1024 * 1024;
};

TEST_F(NetworkLinkMetadataProviderTest, AnImageThatNeverEndsOrIsTooLargeIsRefusedAndItsConnectionClosed) {
    const struct {
        const char *name;
        Response image;
    } cases[] = {
        {"an endless chunked body", {Response::Kind::EndlessChunked, {}, "image/png"}},
        {"a declared body of 2 GB", {Response::Kind::Declared, {}, "image/png", qint64(2) << 30}},
        {"a body one byte over the cap",
         {Response::Kind::Fixed, QByteArray(256 * 1024 + 1, 'x'), "image/png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamingHttpServer fresh;
        ASSERT_TRUE(fresh.listen());
        fresh.setResponse(QStringLiteral("/page"), page("/img"));
        fresh.setResponse(QStringLiteral("/img"), c.image);
        NetworkLinkMetadataProvider provider(limits);
        bool completed = false;
        std::optional<QByteArray> image;
        provider.fetchPreviewImage(fresh.url(QStringLiteral("/page")), {},
                                   [&](std::optional<QByteArray> bytes) {
                                       completed = true;
                                       image = std::move(bytes);
                                   });
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 60000));
        EXPECT_FALSE(image.has_value());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto connection = fresh.connection(QStringLiteral("/img"));
                return connection && connection->closedByClient.load();
            },
            10000))
            << "the connection stays open after the refusal";
        const auto connection = fresh.connection(QStringLiteral("/img"));
        ASSERT_TRUE(connection);
        EXPECT_LT(connection->bodyBytesSent.load(), limits.imageByteLimit + inFlightAllowance)
            << connection->bodyBytesSent.load() << " bytes sent";
    }
}

TEST_F(NetworkLinkMetadataProviderTest, ADeadlineEndsASlowOrStalledTransferAndClosesItsConnection) {
    // A transfer that keeps dripping ends at the ceiling, one that stops sending at its stall limit.
    limits.transferCeilingMs = 1500;
    const struct {
        const char *name;
        QString fetched;
        QString slowPath; // the transfer the deadline ends
    } cases[] = {
        {"a page that drips its head", QStringLiteral("/slow-page"), QStringLiteral("/slow-page")},
        {"an image that drips its bytes", QStringLiteral("/page"), QStringLiteral("/slow-image")},
        {"an image that stalls", QStringLiteral("/stalled-page"), QStringLiteral("/stalled-image")},
    };
    server.setResponse(QStringLiteral("/slow-page"), {Response::Kind::Drip, {}, "text/html", 100000, 20});
    server.setResponse(QStringLiteral("/page"), page("/slow-image"));
    server.setResponse(QStringLiteral("/slow-image"), {Response::Kind::Drip, {}, "image/png", 100000, 20});
    server.setResponse(QStringLiteral("/stalled-page"), page("/stalled-image"));
    server.setResponse(QStringLiteral("/stalled-image"),
                       {Response::Kind::Drip, {}, "image/png", 100000, 600000});
    NetworkLinkMetadataProvider provider(limits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fetch(provider, c.fetched));
        EXPECT_TRUE(closedByClient(c.slowPath)) << "the connection stays open after the deadline";
    }
}

TEST_F(NetworkLinkMetadataProviderTest, AnImageWithinTheCapIsTakenWhole) {
    const QByteArray bytes(limits.imageByteLimit, 'x');
    server.setResponse(QStringLiteral("/page"), page("/img"));
    server.setResponse(QStringLiteral("/img"), {Response::Kind::Fixed, bytes, "image/png"});
    NetworkLinkMetadataProvider provider(limits);
    const std::optional<QByteArray> image = fetch(provider, QStringLiteral("/page"));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, bytes);
    EXPECT_TRUE(closedByClient(QStringLiteral("/img")));
}

} // namespace
