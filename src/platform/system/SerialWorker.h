#pragma once

#include "platform/system/OwnerMailbox.h"

#include <functional>
#include <memory>
#include <utility>

// Runs jobs one after another on a thread of its own, for work that must stay on one thread (a
// connection opened there, a loop over a store's file) and must not wait behind other work. The
// thread starts with the first job, so a worker that is never asked costs no thread.
//
// How it ends is chosen when it is made. Joined (the default): destroying it, or stop(), drops the
// jobs not started and waits for the one running, so a job may use what its owner holds and the
// thread never outlives the worker. Detached: destroying it drops the jobs not started and never
// waits for the one running (a file system that hangs must not hold up quitting): that job
// finishes on its own and its thread ends after it, so a job must hold whatever it uses.
class SerialWorker {
public:
    enum class Ending { joined, detached };

    explicit SerialWorker(Ending ending = Ending::joined);
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Queues the job; nothing comes back. Dropped once the worker stops.
    void post(std::function<void()> job);

    // Runs `work()` on the worker, then `done(result)` on the owner's thread, unless the owner is
    // destroyed first: then the result is simply dropped, and work not started yet is skipped.
    // Work may take the owner's mailbox to tell of its progress (OwnerMailbox::job). Call on the
    // owner's thread.
    template <typename Work, typename Done> void run(QObject *owner, Work work, Done done) {
        post(OwnerMailbox::job(owner, std::move(work), std::move(done)));
    }

    // Drops the jobs not started and, joined, waits for the one running; later posts are dropped.
    // Detached, it only drops.
    void stop();
    // Waits until every job posted so far has run, or the worker stopped.
    void waitUntilIdle();

private:
    struct State;
    static void loop(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
    Ending m_ending;
};
