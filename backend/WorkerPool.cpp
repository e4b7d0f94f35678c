/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded queue, taken front
 * first, and runs the idle hook on one of them once no call has run or waited for the quiet delay.
 * The end of each call, and `served`, arm the hook by setting idleDue_ and idleAt_; `submit`
 * disarms it. A waiting thread sleeps until idleAt_ on the steady clock, or with no deadline on a
 * manual clock, which `timeMoved` wakes. settled_ is signalled whenever nothing runs or waits, for
 * the two await methods.
 */
#include "WorkerPool.h"

namespace backend {

WorkerPool::WorkerPool(int size, std::function<void()> whenIdle, std::chrono::steady_clock::duration quietBeforeIdle,
                       std::function<Time()> manualNow)
    : whenIdle_(std::move(whenIdle)), quietBeforeIdle_(quietBeforeIdle), manualNow_(std::move(manualNow)) {
    // Threads start here, after every other member is set, because `work` reads those members at
    // once.
    for (int i = 0; i < size; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
    // A new call cancels a pending idle hook; the end of the last call arms it again.
    idleDue_ = false;
    wake_.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Threads drain the queue before they return, because `work` takes a queued job ahead of
    // checking stopping_.
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::served() {
    std::lock_guard lock(mutex_);
    // Only when the pool is quiet: otherwise the end of the running or queued call arms the hook
    // itself.
    if (stopping_ || !whenIdle_ || running_ > 0 || !jobs_.empty()) return;
    const bool due = idleDue_;
    idleDue_ = true;
    idleAt_ = now() + quietBeforeIdle_;
    // A thread already waits for the earlier idleAt_; when it wakes, ready is still false, so it
    // waits again until the later time, and no extra wakeup is needed.
    if (!due) wake_.notify_one();
}

void WorkerPool::timeMoved() {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

bool WorkerPool::awaitCallsEnded(std::chrono::steady_clock::duration guard) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, guard, [this] { return running_ == 0 && jobs_.empty(); });
}

bool WorkerPool::awaitQuiet(std::chrono::steady_clock::duration guard) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, guard, [this] { return quiet(); });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return stopping_ || !jobs_.empty() || (idleDue_ && now() >= idleAt_); };
        while (!ready()) {
            // A manual clock gives no real deadline to wait for, so `timeMoved` wakes the threads
            // instead.
            if (idleDue_ && !manualNow_) {
                wake_.wait_until(lock, idleAt_);
            } else {
                wake_.wait(lock);
            }
        }
        std::function<void()> job;
        const bool call = !jobs_.empty();  // else the idle hook
        if (call) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        } else if (stopping_) {
            // Stopping with an empty queue: a pending idle hook is dropped.
            return;
        } else {
            // The burst is over: what it freed goes back to the system.
            idleDue_ = false;
            idleRunning_ = true;
            job = whenIdle_;
        }
        lock.unlock();
        job();
        // Destroys the job's captures before the mutex is taken again.
        job = nullptr;
        lock.lock();
        if (!call) idleRunning_ = false;
        // This thread waits for the hook's time itself as it goes back to waiting: waking another one for it took
        // a switch of threads after every call, which a stream of light calls paid in latency.
        if (call && --running_ == 0 && jobs_.empty() && whenIdle_ && !stopping_) {
            idleDue_ = true;
            idleAt_ = now() + quietBeforeIdle_;
        }
        // This also runs after the idle hook, so `awaitQuiet` sees idleRunning_ cleared.
        if (running_ == 0 && jobs_.empty()) settled_.notify_all();
    }
}

}  // namespace backend
