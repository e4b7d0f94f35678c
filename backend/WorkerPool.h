#pragma once

// The threads that run requests' service calls (and their database calls), in the order the requests came. Once
// none has run or waited for `quietBeforeIdle` (a burst of calls is over), `whenIdle` (the server's malloc_trim)
// runs on one of them; a call that comes first puts it off until the pool is quiet again, as on the heavy lane, so
// that a steady stream of calls with short gaps between them does not run it after each one. What the server serves
// beside the workers (/healthz, its own refusals, connections' ends) sets it off too. The delay is judged on
// the steady clock, or on a test's clock that moves only when the test says so.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace backend {

class WorkerPool {
public:
    using Time = std::chrono::steady_clock::time_point;
    // `manualNow`: a test's clock, which calls `timeMoved` when it moves; by default the steady clock.
    WorkerPool(int size, std::function<void()> whenIdle, std::chrono::steady_clock::duration quietBeforeIdle,
               std::function<Time()> manualNow = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once the pool is stopping: the caller then runs the job itself.
    bool submit(std::function<void()> job);
    // Runs what was submitted, then ends the threads.
    void stop();
    // Something was served beside the workers (a /healthz, a refusal of the HTTP layer's own, a connection that
    // ended): `whenIdle` is due as after a call, once the pool has been quiet for its delay from now, unless a call
    // runs or waits (its end sets it).
    void served();
    // The manual clock has moved: `whenIdle`, if due by it, runs now.
    void timeMoved();
    // Waits until no job runs or waits, at most `guard`; false if the guard passed first.
    bool awaitCallsEnded(std::chrono::steady_clock::duration guard);
    // Waits until no job runs or waits and `whenIdle`, if due, has run, at most `guard`; false if the guard passed
    // first.
    bool awaitQuiet(std::chrono::steady_clock::duration guard);

private:
    void work();
    Time now() const { return manualNow_ ? manualNow_() : std::chrono::steady_clock::now(); }
    bool quiet() const { return running_ == 0 && jobs_.empty() && !idleDue_ && !idleRunning_; }

    const std::function<void()> whenIdle_;
    const std::chrono::steady_clock::duration quietBeforeIdle_;
    const std::function<Time()> manualNow_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;  // calls
    bool idleRunning_ = false;
    bool idleDue_ = false;  // `whenIdle` runs at `idleAt_` unless a call comes first
    Time idleAt_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace backend
