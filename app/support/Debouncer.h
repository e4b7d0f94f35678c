#pragma once

#include <functional>

#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "dispatch/WorkItem.h"

// Runs an action once, `delay` seconds after the last request, on its queue (a trailing debounce): each call
// replaces the pending run, so an action given earlier in a burst never runs. Destroying the debouncer cancels
// the pending run. Calls come from one thread at a time (the owner's).
class Debouncer {
public:
    Debouncer(double delay, dispatch::QueuePtr queue);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void call(std::function<void()> action);
    // The same, skipping the action when the guarded object is gone by the time it is due.
    void call(dispatch::Guard guard, std::function<void()> action);

    double delay() const { return delay_; }
    const dispatch::QueuePtr& queue() const { return queue_; }
    // The pending or last run; none before the first call.
    const dispatch::WorkItemPtr& workItem() const { return workItem_; }

private:
    const double delay_;
    const dispatch::QueuePtr queue_;
    dispatch::WorkItemPtr workItem_;
};
