#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dispatch/Timer.h"

class WorkoutContext;

namespace workout {

// Receives what the workout clock and the calorie estimate show, on the main thread.
class PushUpWorkoutStatsDelegate {
public:
    virtual ~PushUpWorkoutStatsDelegate() = default;
    virtual void showTime(const std::string& text) = 0;
    virtual void showCalories(int calories) = 0;
};

// The live statistics of one workout screen: the workout clock, each counted push-up handed to the workout
// store together with the unfinished-workout snapshot, and the calorie estimate of the running workout.
// Main thread only; store objects are read on the store context's queue.
class PushUpWorkoutStats {
public:
    static constexpr double defaultSetDuration = 60.0;

    // When a workout is already running (a restored one), the clock starts at once from its elapsed time.
    explicit PushUpWorkoutStats(PushUpWorkoutStatsDelegate* delegate);
    PushUpWorkoutStats(PushUpWorkoutStatsDelegate* delegate, WorkoutContext& context);
    ~PushUpWorkoutStats();
    PushUpWorkoutStats(const PushUpWorkoutStats&) = delete;
    PushUpWorkoutStats& operator=(const PushUpWorkoutStats&) = delete;

    // Seconds the clock has counted (rests excluded) and the latest calorie estimate, truncated.
    double seconds() const { return seconds_; }
    int calories() const { return calories_; }
    bool hasStartedWorkout() const { return hasStartedWorkout_; }
    void setDelegate(PushUpWorkoutStatsDelegate* delegate) { delegate_ = delegate; }

    // One push-up was counted: starts the clock at the first one, inserts the push-up (the store creates the
    // workout and an open set when needed), rewrites the snapshot, then updates the calories a moment later on
    // the main queue.
    void pushUpCounted(std::optional<float> lowestPoint, std::optional<float> highestPoint);

    // (Re)starts the 1-second clock; `invalidateTimer` pauses it and keeps `seconds`.
    void startTimer();
    void invalidateTimer();
    bool isTimerRunning() const { return timer_ != nullptr; }
    void timerFired();

    // Removes the unfinished-workout snapshot from both settings suites.
    static void clearRestorableWorkout();

    // The duration of the open set: from its first to its last push-up (by position); 60 s with fewer than two
    // distinct time stamps.
    static double currentSetDuration(WorkoutContext& context);
    // The clock value of a workout that is already running: from its start to its latest push-up.
    static double resumedElapsedTime(WorkoutContext& context);
    // The clock text of a number of seconds ("0:00:01", "1:00:00").
    static std::string clockText(double seconds);

private:
    void updateCalories();

    WorkoutContext& context_;
    PushUpWorkoutStatsDelegate* delegate_;
    double seconds_ = 0;
    int calories_ = 0;
    bool hasStartedWorkout_ = false;
    std::unique_ptr<dispatch::Timer> timer_;
    // The guard of the work it queues on the main queue: it goes with the object.
    const std::shared_ptr<const PushUpWorkoutStats*> lifetime_ = std::make_shared<const PushUpWorkoutStats*>(this);
};

// The length of a planned rest after a set that lasted `setDuration` seconds: between one and ten minutes.
double plannedRestLength(double setDuration);
// The custom rest length is stored in steps of 15 seconds, from 1 step (15 s) to 40 (10 minutes).
inline constexpr int kCustomRestStepSeconds = 15;
inline constexpr int kMinimumCustomRestSteps = 1;
inline constexpr int kMaximumCustomRestSteps = 40;
// The steps of a stored custom rest value, as both the workout settings (the stepper and its label) and the rest
// take it: within the range as stored, anything else at the nearer end.
long long customRestSteps(long long stored);
// Where a rest's timer starts: an automatic pause counts up from 0; a planned rest counts down from the custom
// length (`customRestSteps` x 15 s) when the custom timer is on, else from the given length in whole seconds.
int restStartValue(bool automatic, double length, bool customRestTimerEnabled, long long customRestTimerValue);

}  // namespace workout
