// A link preview end to end against a page on 127.0.0.1: fetch the page's head, pick its sharing
// image, fetch and check the image, shrink it, store it on the item and save. Goal: under 100 ms.

#include "capture/SocialPreviewService.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/network/NetworkLinkMetadataProvider.h"
#include "platform/store/ModelContainer.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Serves a page of 40 KB with a sharing image in its head, and that image (a 1600 x 900 JPEG,
// so that the preview is also shrunk).
class PageServer : public QObject {
public:
    // Builds both replies up front, so that drawing and encoding the picture never fall within a
    // timed pass.
    PageServer() {
        QImage picture(1600, 900, QImage::Format_RGB32);
        QPainter painter(&picture);
        // Stripes 18 pixels wide: k = 88 starts at 1584 and is cut at the right edge, k = 89
        // starts at 1602, outside the picture. Hues run from 0 to 356, within the 0 to 359 that
        // fromHsv takes.
        for (int k = 0; k < 90; ++k)
            painter.fillRect(k * 18, 0, 18, 900, QColor::fromHsv(k * 4, 180, 220));
        painter.end();
        QBuffer buffer(&m_image);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "jpeg", 85);
        // The spaces put the image tag more than 8000 bytes into the page, so a reader has to get
        // that far to find it.
        m_page = "<!doctype html><html><head><title>An article</title>" + QByteArray(8000, ' ') +
                 "<meta property=\"og:image\" content=\"/picture.jpg\"></head><body>" +
                 QByteArray(32000, 'x') + "</body></html>";
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so take them until none is
            // left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        // Port 0 lets the system pick a free port; pageUrl() asks the server which one it got.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString pageUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/article").arg(m_server.serverPort());
    }

private:
    // A request may arrive in pieces: each call adds what came to the socket's own property and
    // answers only once the blank line ending the headers is there.
    void serve(QTcpSocket *socket) {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        // Every other path gets the page.
        const bool image = request.startsWith("GET /picture.jpg");
        const QByteArray &body = image ? m_image : m_page;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + QByteArray(image ? "image/jpeg" : "text/html") +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n");
        socket->write(body);
        // Closes only after the queued bytes are written; the disconnected signal then deletes the
        // socket.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_image;
    QByteArray m_page;
};

void BM_LinkPreviewOfALocalPage(benchmark::State &state) {
    // Lives on this thread, so it answers only while the event loop below runs.
    PageServer server;
    ModelContainer::Configuration configuration;
    configuration.location = ModelContainer::Configuration::Location::Memory;
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    ModelContext &context = container->mainContext();
    context.setAutosaveEnabled(false);
    NetworkLinkMetadataProvider provider;
    SocialPreviewService service({&provider, nullptr});

    for (auto _ : state) {
        state.PauseTiming();
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("link"),
                                     .textContent = server.pageUrl(),
                                     .timestamp = QDateTime::currentDateTimeUtc()});
        context.insert(item);
        context.save();
        state.ResumeTiming();

        QEventLoop loop;
        bool stored = false;
        // With the loop as context, the connection ends with each pass; otherwise a later signal
        // would write to variables that are gone.
        QObject::connect(&service, &SocialPreviewService::loadFinished, &loop, [&](const QUuid &, bool ok) {
            stored = ok;
            loop.quit();
        });
        // Ends the wait after 5 s if no signal comes, leaving stored false.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        service.enqueue(item, context);
        loop.exec();
        if (!stored) {
            state.SkipWithError("no preview stored");
            break;
        }
    }
}
BENCHMARK(BM_LinkPreviewOfALocalPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
