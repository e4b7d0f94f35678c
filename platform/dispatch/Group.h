#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Queue.h"

namespace dispatch {

// Tracks a set of tasks; `notify` runs blocks once all entered tasks have left.
class Group {
public:
    void enter();
    void leave();
    void notify(const QueuePtr& queue, std::function<void()> block);
    // Waits until the group is empty or `timeoutSeconds` pass on the clock in force; true when empty.
    bool wait(double timeoutSeconds);
    void async(const QueuePtr& queue, std::function<void()> block);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<std::pair<QueuePtr, std::function<void()>>> notifications_;
};

}  // namespace dispatch
