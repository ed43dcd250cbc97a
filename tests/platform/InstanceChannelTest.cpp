/*
 * Exercises the local socket through which a second start asks the running instance to show
 * itself. Tests that connect put the socket in a temporary folder, let an InstanceChannel listen
 * there and count its showRequested signals with a spy. When the listener lives in the same
 * process, the blocking ask runs on a worker thread, so this thread stays free to answer. Other
 * tests cover paths left over from an ended instance, requests that are not understood, and how
 * the socket's path follows from a store's path.
 */
#include "platform/system/InstanceChannel.h"

#include <QFile>
#include <QFuture>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// The asking side blocks, as a second start does; the listening side needs its event loop.
bool askWhileListening(const QString &path, bool onlyIfRunning = false) {
    QFuture<bool> asked = QtConcurrent::run([path, onlyIfRunning] {
        return onlyIfRunning ? InstanceChannel::askRunningToShow(path, 5000)
                             : InstanceChannel::askToShow(path, 5000);
    });
    // Waiting turns this thread's event loop, which is what lets the channel answer. The 10 s
    // limit exceeds the 5 s given to the ask, so an ask that times out comes back as false instead
    // of ending the wait first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.isFinished(); }, 10000));
    return asked.result();
}

TEST(InstanceChannelTest, ASecondStartAsksTheRunningOneToShowItself) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("channel.socket"));
    EXPECT_FALSE(InstanceChannel::askToShow(path, 500)) << "nobody listens yet";
    // Were this call to wait for a listener to appear, the test would hang here for a minute.
    EXPECT_FALSE(InstanceChannel::askRunningToShow(path, 60000)) << "nobody listens yet, answered at once";

    InstanceChannel channel;
    QSignalSpy shown(&channel, &InstanceChannel::showRequested);
    ASSERT_TRUE(channel.listen(path));
    EXPECT_TRUE(askWhileListening(path));
    // The spy is not cleared between asks, so its size runs 1, 2, 3: one signal for each ask.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(askWhileListening(path));
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(askWhileListening(path, true)) << "asked before the display is reached";
    EXPECT_EQ(shown.size(), 3);
}

TEST(InstanceChannelTest, AskingARunningOneFailsOnASocketLeftByAnEndedOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("channel.socket"));
    {
        InstanceChannel ended;
        ASSERT_TRUE(ended.listen(path));
    }
    EXPECT_FALSE(InstanceChannel::askRunningToShow(path, 60000));
}

TEST(InstanceChannelTest, ASocketLeftByAnEndedInstanceIsReplaced) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("channel.socket"));
    {
        InstanceChannel ended;
        ASSERT_TRUE(ended.listen(path));
    }
    QFile leftover(path);
    // Opening for writing creates a plain file at the path, so listen() meets an occupied path
    // that no server answers on.
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly)); // a file where the socket was
    leftover.close();
    InstanceChannel channel;
    QSignalSpy shown(&channel, &InstanceChannel::showRequested);
    ASSERT_TRUE(channel.listen(path));
    EXPECT_TRUE(askWhileListening(path));
    EXPECT_EQ(shown.size(), 1);
}

TEST(InstanceChannelTest, AnythingButTheRequestIsDroppedUnanswered) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("channel.socket"));
    InstanceChannel channel;
    QSignalSpy shown(&channel, &InstanceChannel::showRequested);
    ASSERT_TRUE(channel.listen(path));
    // One request is a complete line with the wrong word, the other 200 bytes with no line end.
    for (const QByteArray &request : {QByteArrayLiteral("quit\n"), QByteArray(200, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.flush();
        // The client does not hang up itself, so reaching this state means the channel closed the
        // connection.
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    EXPECT_EQ(shown.size(), 0);
}

TEST(InstanceChannelTest, EachStoreHasItsOwnSocket) {
    const QString one =
        InstanceChannel::socketPath(QStringLiteral("/home/a/.local/share/Kestrova/History/default.store"));
    const QString other =
        InstanceChannel::socketPath(QStringLiteral("/home/b/.local/share/Kestrova/History/default.store"));
    EXPECT_NE(one, other);
    // Both spellings name one file, so they must lead to one socket; otherwise a second start
    // could miss the first.
    EXPECT_EQ(one, InstanceChannel::socketPath(
                       QStringLiteral("/home/a/.local/share/Kestrova/History/../History/default.store")));
    // Counted in UTF-8 bytes because the system limits the encoded path, not the number of
    // characters.
    EXPECT_LT(one.toUtf8().size(), 100) << "a local socket's path must stay short";
}

} // namespace
