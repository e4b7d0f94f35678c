#pragma once

// Internal to the dispatch layer: the process-wide scheduler behind queues, timers and the clock.

#include <condition_variable>
#include <mutex>

#include "Queue.h"

namespace dispatch::detail {

// Counts blocks submitted to non-main queues that have not finished, so that `drain` can wait for idle.
void taskSubmitted();
void taskFinished();
// Schedules an item on a queue at an uptime deadline of the clock in force.
void schedule(double deadline, QueuePtr queue, WorkItemPtr item);
// Waits on `cv` (whose mutex `lock` holds) until `ready()` or the clock in force reaches `deadline`
// (uptime seconds; negative: no deadline). Returns ready().
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& ready);
// Runs the main queue's pending blocks on the calling thread; true when any ran.
bool runMainPending();
// Hands a block to the main queue.
void postMain(std::function<void()> block);

}  // namespace dispatch::detail
