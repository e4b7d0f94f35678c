#pragma once

// The heavy calls' own lane: a few threads that run downloads (each page of one) and large saves, in the order
// they came, so that however many of them arrive they take no more than those threads of the processor and of
// the database connections, and every other call keeps its pace on the workers. A new heavy call runs at once on
// a free thread, or waits its turn while fewer than `waitingLimit` others wait, else it is refused (the caller
// answers 503 with Retry-After); the next page of a download under way is never refused, and goes before new calls, so
// that downloads begun end first.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace backend {

class HeavyLane {
public:
    HeavyLane(int threads, std::size_t waitingLimit);
    ~HeavyLane();
    HeavyLane(const HeavyLane&) = delete;
    HeavyLane& operator=(const HeavyLane&) = delete;

    // A new heavy call: false when no thread is free and `waitingLimit` calls wait already, or once the lane is
    // stopping.
    bool admit(std::function<void()> job);
    // The next step of a call under way (a download's next page): false only once the lane is stopping, when
    // the caller runs it itself.
    bool follow(std::function<void()> job);
    // Runs what was queued, then ends the threads.
    void stop();

    // Retry-After for a refused call, in seconds.
    static constexpr int retryAfterSeconds = 1;

private:
    void work();
    const std::size_t threadCount_;
    const std::size_t waitingLimit_;
    std::size_t running_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> continuing_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace backend
