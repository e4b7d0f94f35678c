#pragma once

// Waiting in a test for the replies of a real server process: the event loop and the main queue run (the replies
// come over real sockets) until they came, for at most the program guard's 600 s: a guard, not a bound on speed
// (the largest download took 17 s under the sanitizers on a busy machine).

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "EventLoop.h"

namespace plimset::test {

// Runs the event loop and the main queue until `done` holds; a test failure when it does not within 600 s.
inline void waitFor(const std::function<bool()>& done) {
    ASSERT_TRUE(runEventLoopUntil(done, {.seconds = 600, .stepMilliseconds = 2, .drainQueues = true}));
}

// Starts a call with `start`, whose completion takes a T, and waits for that completion's value.
template <class T>
T await(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> value;
    start([&](T v) { value = std::move(v); });
    waitFor([&] { return value.has_value(); });
    return *value;
}

}  // namespace plimset::test
