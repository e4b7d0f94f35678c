#pragma once

#include <cstddef>

namespace dispatch {

// The one source of time behind every delay, timer and time-out of the process.
// `uptime` is monotonic seconds; `wallTime` is seconds since 1970-01-01 00:00:00 UTC.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double uptime() const = 0;
    virtual double wallTime() const = 0;

    // The clock in force: the real clock until `useManualClock` is called.
    static const Clock& current();
};

// A clock that moves only when told to. Advancing it runs every work item that falls due, in deadline order,
// each followed by a drain of all queues, so that ten seconds of inactivity take no real time.
class ManualClock final : public Clock {
public:
    double uptime() const override;
    double wallTime() const override;

    // Moves the clock forward by `seconds` (>= 0), running what falls due on the way.
    void advance(double seconds);
    // Sets the wall time (seconds since 1970) without running anything; uptime is unchanged.
    void setWallTime(double secondsSince1970);
    // Blocks (without sleeping) until at least `count` threads wait on a time-out of this clock.
    void waitForBlockedWaiters(std::size_t count) const;
};

// Switches the process to a manual clock starting at the given wall time; returns it. Call before any
// timer is scheduled (tests do it in main). Calling again returns the same clock.
ManualClock& useManualClock(double secondsSince1970 = 1'700'000'000.0);
bool isManualClock();
// Sets the wall time of the clock in force (seconds since 1970) without running anything; uptime is unchanged.
// The real clock then moves on in real time from there.
void setWallTime(double secondsSince1970);
// The manual clock; asserts that it is in force.
ManualClock& manualClock();

// Runs every queue to idle: main-queue work on the calling thread (which must be the main thread) and waits
// for the serial and global queues, repeatedly, until nothing is pending. Delayed work that is not yet due
// stays scheduled.
void drain();

}  // namespace dispatch
