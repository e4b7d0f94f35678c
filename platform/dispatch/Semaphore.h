#pragma once

#include <condition_variable>
#include <mutex>

namespace dispatch {

// A counting semaphore whose time-outs run on the clock in force.
class Semaphore {
public:
    explicit Semaphore(long value = 0) : value_(value) {}
    void signal();
    // Waits for a signal at most `timeoutSeconds` (negative: forever); true when signalled in time.
    bool wait(double timeoutSeconds = -1);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long value_;
};

}  // namespace dispatch
