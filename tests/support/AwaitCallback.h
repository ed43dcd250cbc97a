#pragma once

#include <QTest>

#include <optional>
#include <utility>

// Runs an asynchronous operation and spins the event loop until its callback has run (at most a
// timeout): `auto r = awaitCallback<Result>([&](auto done) { transport.fetchAll(done); });`.
// Absent when the callback never ran.
template <typename R, typename Start> std::optional<R> awaitCallback(Start start, int timeoutMs = 20000) {
    std::optional<R> result;
    start([&result](R value) { result.emplace(std::move(value)); });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}
