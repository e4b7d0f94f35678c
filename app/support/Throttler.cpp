/*
 * Debounces a block onto a queue. Each call cancels the pending work item and schedules a new one:
 * at once if the last start is more than maxInterval ago, otherwise after maxInterval. The jobs
 * record when they start through a state they hold only weakly.
 */
#include "Throttler.h"

Throttler::Throttler(dispatch::QueuePtr queue, double maxInterval)
    : queue_(std::move(queue)),
      job_(dispatch::makeWorkItem([] {})),
      state_(std::make_shared<State>()),
      maxInterval_(maxInterval) {}

core::Date Throttler::previousRun() const { return core::Date::fromSecondsSince2001(state_->previousRun.load()); }

void Throttler::throttle(std::function<void()> block) { throttle(dispatch::Guard(), std::move(block)); }

void Throttler::throttle(dispatch::Guard guard, std::function<void()> block) {
    job_->cancel();
    job_ = dispatch::makeWorkItem(
        [state = std::weak_ptr<State>(state_), guard = std::move(guard), block = std::move(block)] {
            guard.run([&] {
                if (auto throttler = state.lock()) {
                    throttler->previousRun.store(core::Date::now().secondsSince2001());
                }
                block();
            });
        });
    const double elapsed = core::Date::now().secondsSince(previousRun());
    // Example: with maxInterval 2, a last run 5 s ago gives a delay of 0, and one 1 s ago gives a
    // delay of 2.
    const double delay = elapsed > maxInterval_ ? 0.0 : maxInterval_;
    queue_->asyncAfter(delay, job_);
}
