/*
 * Runs timers as a shared state that schedules its own ticks on the runtime. scheduled records the
 * start uptime and arms the first tick, and each firing arms the next tick before running the
 * block. Invalidating only clears a flag that each firing checks. Queued items hold the state
 * weakly, so once the state is gone they have nothing to fire.
 */
#include "Timer.h"

#include <QtGlobal>

#include "Clock.h"
#include "Runtime.h"

namespace dispatch {

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    double interval = 0;
    bool repeats = false;
    QueuePtr queue;
    std::function<void()> block;
    double start = 0;
    unsigned long long ticks = 0;
    double lastDeadline = 0;
    std::atomic<bool> valid{true};

    void arm() {
        // Deadlines are whole intervals counted from the start, so lateness does not add up: with
        // start 10, interval 0.5 and two ticks done, the deadline is 11.5.
        const double deadline = start + interval * static_cast<double>(ticks + 1);
        if (ticks > 0 && !(deadline > lastDeadline)) {
            // So far from the clock's origin that adding the interval no longer moves the time: each tick would
            // fall due at once, for ever. Stop rather than spin.
            valid.store(false);
            qWarning("dispatch: repeating timer stopped: an interval of %g s no longer moves the time past %.17g s",
                     interval, lastDeadline);
            return;
        }
        lastDeadline = deadline;
        // The state is held weakly, so a queued tick does not keep a destroyed timer's state
        // alive.
        std::weak_ptr<State> weak = shared_from_this();
        detail::schedule(deadline, queue, makeWorkItem([weak] {
                             if (auto self = weak.lock()) {
                                 self->fire();
                             }
                         }));
    }

    void fire() {
        if (!valid.load()) {
            return;
        }
        // The tick is counted before arming, so the next deadline lies one interval further on.
        ++ticks;
        if (repeats) {
            arm();
        } else {
            valid.store(false);
        }
        // Keeps the state alive while the block runs, even if the block destroys its own Timer.
        auto keep = shared_from_this();
        block();
    }
};

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Timer> Timer::scheduled(double interval, bool repeats, QueuePtr queue, std::function<void()> block) {
    auto state = std::make_shared<State>();
    // A zero or negative interval becomes 0.0001 s.
    state->interval = interval > 0 ? interval : 0.0001;
    state->repeats = repeats;
    state->queue = std::move(queue);
    state->block = std::move(block);
    state->start = Clock::current().uptime();
    state->arm();
    return std::unique_ptr<Timer>(new Timer(std::move(state)));
}

std::unique_ptr<Timer> Timer::scheduled(double interval, bool repeats, QueuePtr queue, Guard guard,
                                        std::function<void()> block) {
    return scheduled(interval, repeats, std::move(queue), guard.bind(std::move(block)));
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() { state_->valid.store(false); }

bool Timer::isValid() const { return state_->valid.load(); }

double Timer::interval() const { return state_->interval; }

}  // namespace dispatch
