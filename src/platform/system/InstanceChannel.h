#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// How a second start reaches the instance that already runs on the same history store: a local
// socket in the user's runtime folder, named after the store. The running instance listens; a
// second start asks it to show its window and exits instead of opening the store again. Only a
// peer of the same user is heard.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // The socket's path for a store file: in the runtime folder (private to the user), one name
    // per store so that separate histories never answer for each other.
    static QString socketPath(const QString &storeFile);

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Listens at the path, replacing a socket left behind by an instance that has ended; the
    // caller holds the store's instance lock, so no live instance listens there. False when the
    // socket cannot be made.
    bool listen(const QString &path);

    // Asks the instance listening at the path to show itself, waiting up to the time-out for one
    // that is still starting; true once it has acknowledged.
    static bool askToShow(const QString &path, int timeoutMs = 3000);

    // The same for an instance that already listens, asked once: false at once when none does.
    // Needs no application object, so a second start can ask before it connects to the display.
    static bool askRunningToShow(const QString &path, int timeoutMs = 3000);

Q_SIGNALS:
    // A start of the same user asked for the window.
    void showRequested();

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};
