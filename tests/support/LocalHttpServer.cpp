/*
 * Serves canned HTTP answers from the event loop of the thread it lives in. A new connection is
 * wired to serve(), which gathers the request head, records the path and either answers or parks
 * the socket until release(). Both ways end in answer(), where the Response's fields decide how
 * the body leaves: whole, in timed parts, cut short or not at all.
 */
#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::listen() {
    // Port 0 lets the system pick a free port, so url() is only meaningful after this succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}

void LocalHttpServer::accept() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void LocalHttpServer::serve(QTcpSocket *socket) {
    // readyRead can fire again after the request was taken; the flag keeps a connection to one
    // answer.
    if (socket->property("served").toBool())
        return;
    // A request head may arrive in pieces, so what came so far is kept on the socket until the
    // blank line is there.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("served", true);
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = firstLine.size() >= 2 ? QString::fromLatin1(firstLine[1]) : QString();
    m_requests << path;

    const auto found = m_responses.constFind(path);
    const Response response =
        found != m_responses.constEnd() ? *found : Response{404, "not found", "text/plain"};
    // Only the first release() matters for later arrivals: from then on the path is in m_released
    // and is answered at once.
    if (response.hold && !m_released.contains(path))
        m_held.insert(path, socket);
    else
        answer(socket, response);
    // Sent after the socket is parked, so a slot may call release() for this path straight away.
    emit requestReceived(path);
}

void LocalHttpServer::release(const QString &path) {
    m_released.insert(path);
    // Looked up now rather than at arrival, so a response set while the request was held is the
    // one sent.
    const Response response = m_responses.value(path);
    for (const QPointer<QTcpSocket> &socket : m_held.values(path))
        if (socket)
            answer(socket, response);
    m_held.remove(path);
}

void LocalHttpServer::answer(QTcpSocket *socket, const Response &response) {
    // Content-Length names the whole body even when less of it will be sent; that is how the
    // client can tell a transfer was cut short.
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + (response.status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: " + response.contentType +
        "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    // Tested before the drop below, because with stall set dropAfterBytes only says how much to
    // send and the connection stays open.
    if (response.stall) {
        if (response.dropAfterBytes > 0)
            socket->write(response.body.left(response.dropAfterBytes));
        return;
    }
    if (response.dropAfterBytes >= 0) {
        socket->write(response.body.left(response.dropAfterBytes));
        // abort() discards what Qt still buffers, so the bytes are handed to the system first.
        socket->flush();
        socket->abort();
        return;
    }
    if (response.chunkCount > 1) {
        // Rounded up so that no tail is left over: 10 bytes in 4 parts gives 3, sent as 3, 3, 3
        // and 1.
        const qsizetype part = (response.body.size() + response.chunkCount - 1) / response.chunkCount;
        // A child of the socket, so a client that leaves early takes the timer with it.
        auto *timer = new QTimer(socket);
        timer->setInterval(response.chunkIntervalMs);
        auto sent = std::make_shared<qsizetype>(0);
        const QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [guard, timer, sent, part, body = response.body] {
            if (!guard)
                return;
            guard->write(body.mid(*sent, part));
            *sent += part;
            if (*sent >= body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start();
        return;
    }
    socket->write(response.body);
    socket->disconnectFromHost();
}
