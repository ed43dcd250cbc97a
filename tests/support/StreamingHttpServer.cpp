/*
 * Serves HTTP over plain sockets and threads, so bodies can stream without the test's event loop.
 * One thread accepts, and each connection gets a worker that reads requests in serve() and writes
 * answers in respond(). Responses, connection records, sockets and workers are shared under
 * m_mutex, while a record's progress is kept in atomics that tests can read during a transfer.
 * Sockets stay open until the destructor, which stops the threads before closing anything.
 */
#include "support/StreamingHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sends all of it; false once the client has gone (or the server is stopping).
bool sendAll(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the
        // test program.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send() may take only part of the data, so the loop goes on with the rest.
        data += n;
        size -= n;
    }
    return true;
}

// Waits up to `ms` for the client to close its end; true when it did.
bool clientClosedWithin(int fd, int ms) {
    // POLLRDHUP reports the peer's close without reading, so bytes of a next request stay in the
    // socket.
    pollfd poller{fd, POLLRDHUP, 0};
    const int ready = ::poll(&poller, 1, ms);
    return ready > 0 && (poller.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

StreamingHttpServer::StreamingHttpServer() = default;

StreamingHttpServer::~StreamingHttpServer() {
    // Set before the wake-up below, so the accept loop finds it true when poll() returns.
    m_stopping.store(true);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    // Joined first: after this no socket or worker can be added, and the lists below are final.
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        // The lock covers only the shutdowns. Holding it while joining would deadlock with a
        // worker that waits for it in serve().
        std::lock_guard lock(m_mutex);
        for (int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR); // ends a send that waits for a client that does not read
    }
    for (std::thread &worker : m_workers)
        worker.join();
    // Closed only once the workers have ended, so no worker can use a descriptor number the system
    // has given to something else.
    for (int fd : m_sockets)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool StreamingHttpServer::listen() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Whichever of the two was opened is closed by the destructor.
    if (m_listener < 0 || m_wake < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, so bind() picks a free one and getsockname() writes it back into
    // address.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    // Started last, when the listener, the wake-up descriptor and the port are all ready.
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

QUrl StreamingHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void StreamingHttpServer::setResponse(const QString &path, const Response &response) {
    std::lock_guard lock(m_mutex);
    m_responses.insert(path, response);
}

std::vector<std::shared_ptr<StreamingHttpServer::Connection>> StreamingHttpServer::connections() const {
    std::lock_guard lock(m_mutex);
    // The list is a copy but the records are shared, so their counters keep moving while a
    // transfer runs.
    return m_connections;
}

std::shared_ptr<StreamingHttpServer::Connection> StreamingHttpServer::connection(const QString &path) const {
    std::lock_guard lock(m_mutex);
    // Records are in order of arrival, so this answers the first request for the path, or null
    // when there was none.
    for (const auto &connection : m_connections) {
        if (connection->path == path)
            return connection;
    }
    return nullptr;
}

void StreamingHttpServer::acceptLoop() {
    while (!m_stopping.load()) {
        // Waits without a time limit; the second descriptor is what lets the destructor end the
        // wait.
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Either a signal or the wake-up; the loop condition decides whether to go on.
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // Recorded before its worker starts, so the destructor can shut down every socket a worker
        // may be blocked on.
        m_sockets.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void StreamingHttpServer::serve(int fd) {
    // One request after another on the connection, as a client keeping it alive sends them; each
    // gets its own record, and all of them learn when the client closes it.
    std::vector<std::shared_ptr<Connection>> served;
    QByteArray pending;
    bool open = true;
    while (open && !m_stopping.load()) {
        // One recv() may bring part of a head or more than one, so reading goes on only until a
        // blank line is in pending.
        while (!pending.contains("\r\n\r\n")) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            pending.append(buffer, n);
        }
        if (!open)
            break;
        const qsizetype end = pending.indexOf("\r\n\r\n") + 4;
        const QByteArray request = pending.left(end);
        // Whatever came after the blank line stays as the start of the next request.
        pending.remove(0, end);
        const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
        auto connection = std::make_shared<Connection>();
        connection->path = firstLine.size() >= 2 ? QString::fromLatin1(firstLine[1]) : QString();
        Response response;
        bool known = false;
        {
            // The record is listed before the answer starts, so a test can watch a body while it
            // streams. The response is copied out, which keeps the lock free during the sends.
            std::lock_guard lock(m_mutex);
            m_connections.push_back(connection);
            known = m_responses.contains(connection->path);
            if (known)
                response = m_responses.value(connection->path);
        }
        served.push_back(connection);
        // An unknown path gets a Fixed answer, so the connection can still carry further requests.
        if (!known)
            response = Response{Response::Kind::Fixed, "not found", "text/plain"};
        open = respond(fd, response, known, *connection);
        if (response.kind != Response::Kind::Fixed)
            break; // a stream ends the connection's use, however it ended
    }
    // The last body is out (or the client went): wait for the client to close, as a server keeping
    // the connection alive would.
    while (open && !m_stopping.load())
        open = !clientClosedWithin(fd, 100);
    for (const auto &connection : served) {
        // The server's own shutdown also ends recv() and send(), so a close counts as the client's
        // only while the server is not stopping.
        if (!open && !m_stopping.load())
            connection->closedByClient.store(true);
        // Set after closedByClient, so whoever sees done can rely on the other flag.
        connection->done.store(true);
    }
}

// Writes the head and then the body as the kind asks; answers whether the connection is still
// open. The body loops also stop when the server is being destroyed.
bool StreamingHttpServer::respond(int fd, const Response &response, bool known, Connection &connection) {
    QByteArray head = (known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      QByteArray("Content-Type: ") + response.contentType + "\r\n";
    switch (response.kind) {
    case Response::Kind::Fixed:
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        break;
    case Response::Kind::EndlessChunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Response::Kind::Declared:
    case Response::Kind::Drip:
        // The declared length is announced whatever is sent later, so a Declared body stopped at
        // sendLimit ends short of it.
        head += "Content-Length: " + QByteArray::number(response.declaredLength) + "\r\n";
        break;
    }
    head += "\r\n";
    bool open = sendAll(fd, head.constData(), head.size());

    const QByteArray block(64 * 1024, 'x');
    // 65536 bytes are announced as 10000 in hexadecimal. The framing adds 9 bytes to each chunk,
    // which bodyBytesSent leaves out.
    const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
    auto sent = [&](qint64 bytes) { connection.bodyBytesSent.fetch_add(bytes); };
    switch (response.kind) {
    case Response::Kind::Fixed:
        open = open && sendAll(fd, response.body.constData(), response.body.size());
        if (open)
            sent(response.body.size());
        break;
    case Response::Kind::EndlessChunked:
        // No closing zero-length chunk is ever sent, so the client never sees this body end by
        // itself.
        while (open && !m_stopping.load() && connection.bodyBytesSent.load() < sendLimit) {
            open = sendAll(fd, chunk.constData(), chunk.size());
            if (open)
                sent(block.size());
        }
        break;
    case Response::Kind::Declared:
        for (qint64 left = response.declaredLength;
             open && left > 0 && !m_stopping.load() && connection.bodyBytesSent.load() < sendLimit;) {
            // A declared length of 150000 goes out as 65536, 65536 and 18928 bytes.
            const qint64 size = std::min<qint64>(left, block.size());
            open = sendAll(fd, block.constData(), size);
            // Only blocks sent in full are counted, so bytes of a block that broke off are missing
            // from the total.
            if (open) {
                sent(size);
                left -= size;
            }
        }
        break;
    case Response::Kind::Drip:
        for (qint64 left = response.declaredLength; open && left > 0 && !m_stopping.load(); --left) {
            open = sendAll(fd, "x", 1);
            if (open) {
                sent(1);
                // This is the pause between bytes as well as the check, so a client that leaves is
                // noticed at once and not at a later send.
                open = !clientClosedWithin(fd, response.dripMs);
            }
        }
        break;
    }
    return open;
}
