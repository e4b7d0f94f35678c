#include "HeavyLane.h"

#include <cstdio>
#include <exception>

#include "ThreadPriority.h"

namespace backend {

HeavyLane::HeavyLane(int threads, std::size_t waitingLimit)
    : threadCount_(static_cast<std::size_t>(threads)), waitingLimit_(waitingLimit) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HeavyLane::~HeavyLane() { stop(); }

bool HeavyLane::admit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // Threads that will be free for new calls once the pages queued before them are made.
    const std::size_t busy = running_ + continuing_.size();
    const std::size_t free = busy < threadCount_ ? threadCount_ - busy : 0;
    if (stopping_ || waiting_.size() >= waitingLimit_ + free) return false;
    waiting_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

bool HeavyLane::follow(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    continuing_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void HeavyLane::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void HeavyLane::work() {
    yieldProcessorToOtherCalls();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !continuing_.empty() || !waiting_.empty(); });
        auto& queue = !continuing_.empty() ? continuing_ : waiting_;
        if (queue.empty()) return;
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        ++running_;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "plimset-backend: a heavy call failed: %s\n", failure.what());
        }
        job = nullptr;
        lock.lock();
        --running_;
    }
}

}  // namespace backend
