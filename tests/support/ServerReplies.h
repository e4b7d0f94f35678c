#pragma once

// Waiting in a test for the replies of a real server process: the event loop and the main queue run (the replies
// come over real sockets) until they came, for at most 20 seconds.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <optional>

#include "dispatch/Clock.h"

namespace plimset::test {

// Runs the event loop and the main queue until `done` holds; a test failure when it does not within 20 s.
inline void waitFor(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        dispatch::drain();
    }
    ASSERT_TRUE(done());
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
