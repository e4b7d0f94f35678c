#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/Date.h"
#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "dispatch/WorkItem.h"

// Lets a block run at most about once per `maxInterval` on its queue. A call more than `maxInterval` after
// the last run starts runs at once; otherwise it replaces the pending job and runs `maxInterval` after this
// call. The time of the last run moves when a job starts, not when it is scheduled. A job still runs its
// block after the throttler is gone. Calls come from one thread at a time (the owner's).
class Throttler {
public:
    Throttler(dispatch::QueuePtr queue, double maxInterval);
    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    void throttle(std::function<void()> block);
    // The same, skipping the job when the guarded object is gone by the time it is due; a skipped job does not
    // count as a run.
    void throttle(dispatch::Guard guard, std::function<void()> block);

    double maxInterval() const { return maxInterval_; }
    const dispatch::QueuePtr& queue() const { return queue_; }
    // When a job last started; the distant past before the first.
    core::Date previousRun() const;

private:
    // Shared weakly with the jobs, which record when they start.
    struct State {
        std::atomic<double> previousRun{core::Date::distantPast().secondsSince2001()};
    };

    const dispatch::QueuePtr queue_;
    dispatch::WorkItemPtr job_;
    std::shared_ptr<State> state_;
    const double maxInterval_;
};
