/*
 * Carries one short exchange over a local socket: a start sends "show\n", and the listening
 * instance answers "ok\n", closes the connection and emits showRequested(). On the listening side
 * accept() checks who connected and read() waits for the whole line. On the asking side
 * askToShow() keeps trying to connect through Qt, while askRunningToShow() tries once with plain
 * system calls. The two sides meet only when both use the same path, which socketPath() derives
 * from the store file.
 */
#include "platform/system/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
// A request is one short line; anything longer is not one of ours.
constexpr qint64 maximumRequestSize = 64;

// The user id comes from the kernel, not from anything the peer sends. A query that fails counts
// as another user.
bool peerIsThisUser(const QLocalSocket &socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString InstanceChannel::socketPath(const QString &storeFile) {
    // Qt makes the runtime folder private to the user when it has to make one itself.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The path is made absolute and cleaned before it is hashed, so /a/./b and /a/b lead to the
    // same socket. Symbolic links are not resolved, so two links to one store give two names.
    // Sixteen hex digits keep the name short, since a socket address has little room for a path.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(storeFile).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return folder + QStringLiteral("/kestrova-") + QString::fromLatin1(digest) + QStringLiteral(".socket");
}

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString &path) {
    // Listening again replaces the earlier server, and the sockets it handed out go with it as its
    // children.
    delete m_server;
    m_server = new QLocalServer(this);
    // Only the user may connect; the peer check below holds even where the mode is not honoured.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qWarning().noquote()
            << QStringLiteral("Could not listen at %1: %2").arg(path, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // The request may have arrived before readyRead was connected, and no signal would then
        // announce it, so what is there is read now.
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket) {
    if (socket->bytesAvailable() > maximumRequestSize) {
        socket->abort();
        return;
    }
    // Part of a line stays in the socket's buffer until readyRead brings the rest.
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine(maximumRequestSize);
    if (line != showRequest) {
        socket->abort();
        return;
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    // Emitted last, once the answer has been handed over, so that a slow slot does not keep the
    // asking start waiting.
    Q_EMIT showRequested();
}

bool InstanceChannel::askToShow(const QString &path, int timeoutMs) {
    // Each wait on the socket below gets the full time-out for itself.
    QLocalSocket socket;
    // The running instance may still be starting: its socket comes right after its store.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(timeoutMs))
            break;
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(maximumRequestSize) == acknowledgement;
}

bool InstanceChannel::askRunningToShow(const QString &path, int timeoutMs) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // A name that would fill sun_path is refused, so at least one byte of the zeroed address
    // remains to end it.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // A local connect is answered at once: refused, or queued for a listener.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Without MSG_NOSIGNAL, a peer that has already closed would end this process with SIGPIPE
    // instead of an error return.
    if (::send(fd, showRequest.constData(), size_t(showRequest.size()), MSG_NOSIGNAL) != showRequest.size())
        return false;
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    // The answer may come in pieces, such as "o" and then "k\n", so they are joined until a line
    // end or the size limit.
    while (!answer.endsWith('\n') && answer.size() < maximumRequestSize) {
        pollfd readable{fd, POLLIN, 0};
        // One time-out covers all turns: of 3000 ms with 1200 gone, poll waits at most 1800. It is
        // held at zero because a negative value would make poll wait without end.
        const int left = int(std::max<qint64>(0, timeoutMs - waited.elapsed()));
        const int ready = ::poll(&readable, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[maximumRequestSize];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes mean the listener closed without a full answer, as it does when it turns a
        // peer or a request away.
        if (got <= 0)
            return false;
        answer.append(buffer, got);
    }
    return answer == acknowledgement;
}
