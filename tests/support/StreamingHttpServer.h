#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// An HTTP/1.1 server on 127.0.0.1 that answers on threads of its own, so that it keeps sending
// while the test's event loop is busy or waiting: the hostile servers a client must bound. For
// each connection it counts the body bytes the kernel took and notices when the client closed it.
// Every body byte it sends is 'x'.
class StreamingHttpServer {
public:
    struct Response {
        enum class Kind {
            Fixed,          // `body`, with its length
            EndlessChunked, // chunks of 64 KB for as long as the client reads
            Declared,       // announces `declaredLength` bytes and sends them as fast as it can
            Drip,           // announces `declaredLength` bytes and sends one every `dripMs`
        };
        Kind kind = Kind::Fixed;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        qint64 declaredLength = 0;
        int dripMs = 50;
    };

    // What happened to one request and its connection.
    struct Connection {
        QString path;
        std::atomic<qint64> bodyBytesSent{0};
        std::atomic<bool> closedByClient{false};
        std::atomic<bool> done{false}; // the server stopped serving it, for whatever reason
    };

    // Nothing is sent past this many body bytes on one connection, so that a client that never
    // stops reading cannot keep a test running for ever.
    static constexpr qint64 sendLimit = qint64(1) << 30;

    StreamingHttpServer();
    ~StreamingHttpServer();

    bool listen();
    QUrl url(const QString &path) const;
    void setResponse(const QString &path, const Response &response);

    // The requests so far, in the order they came; each lives as long as the server.
    std::vector<std::shared_ptr<Connection>> connections() const;
    // The first request for the path, if any.
    std::shared_ptr<Connection> connection(const QString &path) const;

private:
    void acceptLoop();
    void serve(int fd);
    // Sends the answer to one request; false once the client has gone.
    bool respond(int fd, const Response &response, bool known, Connection &connection);

    int m_listener = -1;
    int m_wake = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    QHash<QString, Response> m_responses;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_workers;
};
