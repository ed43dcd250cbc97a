#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests for the paths it was given,
// one request per connection, and can drop a connection part way through a body.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        // When 0 or more: send the headers (announcing the whole body) and this many body bytes,
        // then close the connection.
        qint64 dropAfterBytes = -1;
        // Send the headers (and the first dropAfterBytes of the body, when above 0) and nothing more,
        // keeping the connection open (a stalled transfer).
        bool stall = false;
        // Further header lines, such as a redirect's Location.
        QList<QPair<QByteArray, QByteArray>> headers;
        // When above 1: the body goes out in this many parts, one every chunkIntervalMs (a slow
        // but steady transfer).
        int chunkCount = 0;
        int chunkIntervalMs = 0;
        // Answer only once release(path) is called, so that a test can act between a request's
        // arrival and its answer.
        bool hold = false;
    };

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    bool listen();
    QUrl url(const QString &path) const;

    void setResponse(const QString &path, const Response &response) { m_responses.insert(path, response); }
    // The paths requested so far, in order.
    const QStringList &requests() const { return m_requests; }
    int requestCount(const QString &path) const { return int(m_requests.count(path)); }
    // Answers the held requests for the path, and those that arrive for it from now on.
    void release(const QString &path);

signals:
    void requestReceived(const QString &path);

private:
    void accept();
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Response &response);

    QTcpServer *m_server;
    QHash<QString, Response> m_responses;
    QStringList m_requests;
    QSet<QString> m_released;
    QMultiHash<QString, QPointer<QTcpSocket>> m_held;
};
