/*
 * Runs a workout screen's clock and calorie readout. A repeating one-second timer on the main
 * queue adds to `seconds_` and sends the clock text to the delegate. Each counted push-up is
 * written to the store inside a blocking `performAndWait`, then the unfinished-workout snapshot is
 * rewritten and the calories are summed again over the workout's sets. Delegate calls from the
 * calorie update are queued on the main queue with `lifetime_`. The free functions at the end work
 * out rest lengths and where a rest's timer starts.
 */
#include "PushUpWorkoutStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Date.h"
#include "dispatch/Queue.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "ports/BodyMeasurements.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/BundleProvider.h"
#include "support/DateHelpers.h"

namespace workout {

PushUpWorkoutStats::PushUpWorkoutStats(PushUpWorkoutStatsDelegate* delegate)
    : PushUpWorkoutStats(delegate, WorkoutContext::shared()) {}

PushUpWorkoutStats::PushUpWorkoutStats(PushUpWorkoutStatsDelegate* delegate, WorkoutContext& context)
    : context_(context), delegate_(delegate) {
    // A current workout at construction is a restored one: the clock resumes from its elapsed
    // time, and setting the flag keeps the first push-up from restarting the clock.
    if (context_.hasCurrentWorkout()) {
        seconds_ = resumedElapsedTime(context_);
        startTimer();
        hasStartedWorkout_ = true;
    }
}

// Cancels the repeating timer so that no further ticks are scheduled for this object.
PushUpWorkoutStats::~PushUpWorkoutStats() { invalidateTimer(); }

void PushUpWorkoutStats::pushUpCounted(std::optional<float> lowestPoint, std::optional<float> highestPoint) {
    // Only the first push-up starts the clock; after a rest, `startTimer` must be called directly.
    if (!hasStartedWorkout_) {
        hasStartedWorkout_ = true;
        startTimer();
    }
    WorkoutContext& workouts = context_;
    // The time is read before the blocking store call, so the stamp is the moment of the count,
    // not the moment the store queue runs the block.
    const core::Date now = core::Date::now();
    workouts.context().performAndWait([&] {
        // `addPushUp` takes the highest point before the lowest, the reverse of this method's
        // parameters; its completion rewrites the snapshot from the workout as stored after the
        // insert.
        workouts.addPushUp(now, highestPoint, lowestPoint, [&workouts] {
            if (const auto& current = workouts.currentWorkout()) {
                UnfinishedWorkoutSnapshot::store(*current, shortVersion());
            }
        });
    });
    // Runs after the insert so the new push-up's set is part of the sum.
    updateCalories();
}

void PushUpWorkoutStats::updateCalories() {
    double total = 0;
    WorkoutContext& workouts = context_;
    workouts.context().performAndWait([&] {
        for (const auto& set : workouts.setsThisWorkout()) {
            // A set with no estimate adds nothing.
            if (const auto estimate = BodyMeasurements::estimateCalories(*set)) {
                total += estimate->calories;
            }
        }
    });
    // A finite, non-negative estimate; anything else shows as 0.
    const double truncated = std::isfinite(total) ? std::trunc(std::clamp(total, 0.0, 1e9)) : 0.0;
    // Even when called on the main thread, this lands a turn later. For example, a total of 12.7
    // shows as 12, and a negative total or NaN shows as 0.
    dispatch::Queue::main()->async(lifetime_, [this, truncated] {
        calories_ = static_cast<int>(truncated);
        if (delegate_ != nullptr) {
            delegate_->showCalories(calories_);
        }
    });
}

void PushUpWorkoutStats::startTimer() {
    // Invalidating first means a restart never leaves two timers firing; `seconds_` is kept.
    invalidateTimer();
    timer_ = dispatch::Timer::scheduled(1.0, true, dispatch::Queue::main(), lifetime_, [this] { timerFired(); });
}

void PushUpWorkoutStats::invalidateTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void PushUpWorkoutStats::timerFired() {
    // The clock counts ticks rather than reading wall time, so time while the timer is stopped is
    // never counted.
    seconds_ += 1;
    if (delegate_ != nullptr) {
        delegate_->showTime(clockText(seconds_));
    }
}

std::string PushUpWorkoutStats::clockText(double seconds) {
    return durationString(
        seconds, appCalendar(),
        core::DurationUnits{core::DurationUnit::hour, core::DurationUnit::minute, core::DurationUnit::second});
}

void PushUpWorkoutStats::clearRestorableWorkout() { UnfinishedWorkoutSnapshot::clear(); }

double PushUpWorkoutStats::currentSetDuration(WorkoutContext& context) {
    // Uses the first and last push-ups by list position. Stamps at 10 s, 25 s and 40 s give 30.
    // One push-up, a missing stamp or equal stamps give 60; `fabs` keeps reversed stamps positive.
    double duration = defaultSetDuration;
    context.context().performAndWait([&] {
        const auto& pushUps = context.pushUpsThisSet();
        if (pushUps.empty()) {
            return;
        }
        const auto first = pushUps.front()->timeStamp();
        const auto last = pushUps.back()->timeStamp();
        if (!first || !last || *first == *last) {
            return;
        }
        duration = std::fabs(last->secondsSince1970() - first->secondsSince1970());
    });
    return duration;
}

// Only the open set's push-ups are searched for the latest stamp. A workout begun at 10:00 with
// its latest push-up at 10:12 resumes at 720 s, however long ago that was; with no stamps, the end
// is now.
double PushUpWorkoutStats::resumedElapsedTime(WorkoutContext& context) {
    const core::Date now = core::Date::now();
    double elapsed = 0;
    context.context().performAndWait([&] {
        std::optional<core::Date> latest;
        for (const auto& pushUp : context.pushUpsThisSet()) {
            const auto stamp = pushUp->timeStamp();
            if (stamp && (!latest || stamp->secondsSince2001() > latest->secondsSince2001())) {
                latest = stamp;
            }
        }
        // With no current workout the start is now, so the result is about 0 unless stamps exist.
        const core::Date start = context.currentWorkout() ? context.currentWorkout()->start() : now;
        elapsed = latest.value_or(now).secondsSince(start);
    });
    return elapsed;
}

// For example, 45 gives 60, 90 gives 90 and 900 gives 600; NaN or infinity gives 60, not 600.
double plannedRestLength(double setDuration) {
    if (!std::isfinite(setDuration)) {
        return PushUpWorkoutStats::defaultSetDuration;
    }
    return std::clamp(setDuration, 60.0, 600.0);
}

// A stored 0 becomes 1 step and 100 becomes 40 steps.
long long customRestSteps(long long stored) {
    return std::clamp<long long>(stored, kMinimumCustomRestSteps, kMaximumCustomRestSteps);
}

// An automatic pause wins over the custom setting. With the custom timer on, a stored 4 gives 60
// s. Otherwise 95.7 gives 95, a negative length gives 0, and anything past a day gives 86400.
int restStartValue(bool automatic, double length, bool customRestTimerEnabled, long long customRestTimerValue) {
    if (automatic) {
        return 0;
    }
    if (customRestTimerEnabled) {
        // The length the workout settings show.
        return static_cast<int>(customRestSteps(customRestTimerValue) * kCustomRestStepSeconds);
    }
    if (!std::isfinite(length)) {
        return static_cast<int>(PushUpWorkoutStats::defaultSetDuration);
    }
    return static_cast<int>(std::clamp(std::trunc(length), 0.0, 86400.0));
}

}  // namespace workout
