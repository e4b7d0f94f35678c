#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Queue.h"

namespace dispatch {

// A timer that fires on a queue after `interval` seconds, and again every interval when repeating. Ticks are
// measured from the start, so they do not drift. Invalidating, or destroying the timer, stops it. A repeating
// timer whose next tick would not come later than the last (an interval too small for the clock's reading to
// change) stops itself and says so in a warning, rather than firing for ever at one instant.
class Timer {
public:
    static std::unique_ptr<Timer> scheduled(double interval, bool repeats, QueuePtr queue, std::function<void()> block);
    // The same, skipping each tick that finds the guarded object gone.
    static std::unique_ptr<Timer> scheduled(double interval, bool repeats, QueuePtr queue, Guard guard,
                                            std::function<void()> block);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;
    double interval() const;

private:
    struct State;
    explicit Timer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace dispatch
