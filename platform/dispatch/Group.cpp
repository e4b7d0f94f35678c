/*
 * Counts entered tasks under one mutex; when the count falls to zero, `leave` wakes waiters and
 * posts the queued `notify` blocks, while `notify` on an empty group posts at once.
 */
#include "Group.h"

#include "Clock.h"
#include "Runtime.h"

namespace dispatch {

void Group::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void Group::leave() {
    std::vector<std::pair<QueuePtr, std::function<void()>>> due;
    {
        std::lock_guard lock(mutex_);
        if (--count_ > 0) {
            return;
        }
        count_ = 0;
        due.swap(notifications_);
        cv_.notify_all();
    }
    // Blocks are posted only after the mutex is released.
    for (auto& [queue, block] : due) {
        queue->async(std::move(block));
    }
}

void Group::notify(const QueuePtr& queue, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            notifications_.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool Group::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    // A negative timeout gives deadline -1, which `waitUntil` treats as no limit; `wait(2)` at
    // uptime 10 waits until 12.
    const double deadline = timeoutSeconds < 0 ? -1 : Clock::current().uptime() + timeoutSeconds;
    return detail::waitUntil(lock, cv_, deadline, [&] { return count_ == 0; });
}

void Group::async(const QueuePtr& queue, std::function<void()> block) {
    enter();
    // Captures `this`, so the group must outlive the block.
    queue->async([this, b = std::move(block)] {
        b();
        leave();
    });
}

}  // namespace dispatch
