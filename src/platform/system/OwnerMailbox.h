#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// A way back to an object's thread for as long as the object lives. Made on the object's thread;
// after that any thread may deliver through it. A delivery runs on the object's thread while the
// object exists, and is dropped (never run) once it is gone, however the two race: the object is
// only ever looked at on its own thread. The object's destructor must not run the event loop.
//
// What the pools and serial workers hand back comes back through here, the work wrapped by job():
// WorkerPool::run, SerialWorker::run and capture's executor all run such jobs.
class OwnerMailbox {
public:
    OwnerMailbox() = default;
    // The owner's mailbox; every call for the same owner shares one.
    static OwnerMailbox of(QObject *owner);

    // A job for another thread: it runs `work` there, then `done(result)` (or `done()` for work
    // that answers nothing) on the owner's thread while the owner lives; once the owner is gone the
    // result is dropped. Work whose owner went before it started is not done at all: nobody wants
    // its result. Work that takes a `const OwnerMailbox &` is handed the owner's mailbox, through
    // which it tells the owner of its progress the same way; what it tells arrives before `done`.
    // Call on the owner's thread; the job may run on any thread, the owner's too.
    template <typename Work, typename Done>
    static std::function<void()> job(QObject *owner, Work work, Done done);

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

    template <typename Work> static auto runWork(Work &work, const OwnerMailbox &mailbox) {
        if constexpr (std::is_invocable_v<Work &, const OwnerMailbox &>)
            return work(mailbox);
        else
            return work();
    }

    std::shared_ptr<Box> m_box;
};

template <typename Work, typename Done>
std::function<void()> OwnerMailbox::job(QObject *owner, Work work, Done done) {
    using Result = decltype(runWork(std::declval<Work &>(), std::declval<const OwnerMailbox &>()));
    // Held by the job and by its delivery; what they hold goes with the last of them.
    struct Task {
        OwnerMailbox mailbox;
        Work work;
        Done done;
    };
    auto task = std::make_shared<Task>(Task{of(owner), std::move(work), std::move(done)});
    return [task] {
        if (!task->mailbox.isOpen())
            return;
        if constexpr (std::is_void_v<Result>) {
            runWork(task->work, task->mailbox);
            task->mailbox.deliver([task] { task->done(); });
        } else {
            auto result = std::make_shared<Result>(runWork(task->work, task->mailbox));
            task->mailbox.deliver([task, result] { task->done(std::move(*result)); });
        }
    };
}
