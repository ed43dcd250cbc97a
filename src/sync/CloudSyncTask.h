#pragma once

#include <coroutine>
#include <exception>

// The return type of a coroutine that runs on the main thread from its call until its first
// co_await, gives the event loop back at every co_await and ends by itself. Nobody awaits it:
// it reports its outcome through a callback of its own.
class CloudSyncTask {
public:
    struct promise_type {
        CloudSyncTask get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};
