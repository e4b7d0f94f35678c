#pragma once

// Waiting in a test for what comes from outside the test's clock (another process, a socket, a real server): the
// event loop and the main queue run until it came, for at most a bound of real time.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "dispatch/Clock.h"

namespace plimset::test {

struct EventLoopRun {
    double seconds = 5;         // real time at most
    int stepMilliseconds = 20;  // the longest wait for an event before `done` is asked again
    bool drainQueues = false;   // also run the main queue and wait for the other queues at each step
};

// Runs the event loop until `done` holds or the run's real time has passed; whether `done` held. The manual
// clock does not move.
inline bool runEventLoopUntil(const std::function<bool()>& done, const EventLoopRun& run = {}) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (static_cast<double>(elapsed.elapsed()) > run.seconds * 1000.0) return false;
        QEventLoop loop;
        QTimer::singleShot(run.stepMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        if (run.drainQueues) dispatch::drain();
    }
    return true;
}

}  // namespace plimset::test
