#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

// A way back to an object's thread for as long as the object lives. Made on the object's thread;
// after that any thread may deliver through it. A delivery runs on the object's thread while the
// object exists, and is dropped (never run) once it is gone, however the two race: the object is
// only ever looked at on its own thread. The object's destructor must not run the event loop.
class OwnerMailbox {
public:
    OwnerMailbox() = default;
    // The owner's mailbox; every call for the same owner shares one.
    static OwnerMailbox of(QObject *owner);

    // On the owner's thread the call runs at once; from any other thread it is queued there.
    template <typename Call> void deliver(Call &&call) const {
        if (!m_box)
            return;
        QMutexLocker lock(&m_box->mutex);
        QObject *post = m_box->post;
        if (!post)
            return; // the owner is gone: nobody wants it
        if (QThread::currentThread() == m_box->home) {
            lock.unlock();
            call();
            return;
        }
        // Held under the lock, so the owner cannot go between the look and the post; Qt drops a
        // queued call whose receiver is destroyed before it runs.
        QMetaObject::invokeMethod(post, std::forward<Call>(call), Qt::QueuedConnection);
    }

    // False once the owner is gone (any thread; the answer may be stale at once).
    bool isOpen() const;

    struct Box {
        QMutex mutex;
        QObject *post = nullptr; // lives on the owner's thread, dies with the owner
        QThread *home = nullptr;
    };

private:
    explicit OwnerMailbox(std::shared_ptr<Box> box)
        : m_box(std::move(box)) {}

    std::shared_ptr<Box> m_box;
};
