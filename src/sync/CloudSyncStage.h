#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

// A part of a longer coroutine that can itself be awaited: it starts when its caller awaits it,
// runs on the caller's thread, and hands its result back when it ends, resuming the caller at
// once (a direct transfer, without a turn of the event loop). The object owns the part's frame.
//
// An operation a part awaits may destroy the part instead of resuming it (a CloudSyncResumption
// does so when its owner is gone). The part then takes its caller with it, so that the whole
// chain of frames up to the outermost one goes, as a single coroutine's frame would have.
//
// Await a part as a named local (`auto part = stage(); auto result = co_await part;`): the
// caller's frame keeps the object while the part runs, and the part reaches it through that name.
template <typename T> class CloudSyncStage {
public:
    struct promise_type {
        std::optional<T> result;
        std::coroutine_handle<> caller;
        // The object in the caller's frame that owns this frame, while the caller awaits it.
        CloudSyncStage *owner = nullptr;
        bool ended = false;

        ~promise_type() {
            if (ended || !owner)
                return;
            // Destroyed while suspended: the caller can never be resumed, so it goes too. Its
            // object lets go of this frame first, which is already on its way out.
            owner->m_handle = {};
            std::coroutine_handle<> waiting = std::exchange(caller, {});
            waiting.destroy();
        }

        CloudSyncStage get_return_object() noexcept {
            return CloudSyncStage(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }

        struct Return {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                promise_type &promise = self.promise();
                promise.ended = true;
                return promise.caller;
            }
            void await_resume() const noexcept {}
        };
        Return final_suspend() noexcept { return {}; }

        template <typename Value> void return_value(Value &&value) {
            result.emplace(std::forward<Value>(value));
        }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    CloudSyncStage(CloudSyncStage &&other) noexcept
        : m_handle(std::exchange(other.m_handle, {})) {}
    CloudSyncStage(const CloudSyncStage &) = delete;
    CloudSyncStage &operator=(const CloudSyncStage &) = delete;
    CloudSyncStage &operator=(CloudSyncStage &&) = delete;
    ~CloudSyncStage() {
        if (m_handle)
            m_handle.destroy();
    }

    struct Awaiter {
        CloudSyncStage &stage;
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
            promise_type &promise = stage.m_handle.promise();
            promise.caller = caller;
            promise.owner = &stage;
            return stage.m_handle;
        }
        T await_resume() {
            promise_type &promise = stage.m_handle.promise();
            promise.owner = nullptr;
            return std::move(*promise.result);
        }
    };
    // Only a named part is awaited (see above).
    Awaiter operator co_await() &noexcept { return Awaiter{*this}; }

private:
    explicit CloudSyncStage(std::coroutine_handle<promise_type> handle) noexcept
        : m_handle(handle) {}

    std::coroutine_handle<promise_type> m_handle;
};
