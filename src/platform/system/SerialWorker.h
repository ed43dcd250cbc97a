#pragma once

#include <functional>
#include <memory>

// Runs jobs one after another on a thread of its own. Destroying it drops the jobs not started yet
// and never waits for the one running (a file system that hangs must not hold up quitting): that
// job finishes on its own, and its thread ends after it. A job must therefore hold whatever it
// uses, and report through something that outlives it or checks that its receiver still exists.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
