#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Analytics.h"
#include "dispatch/Queue.h"
#include "healthstore/HealthStore.h"
#include "healthstore/WorkoutBuilder.h"
#include "ports/HealthKitWorkoutManager.h"

namespace health {

// Writes push-up workouts to the health records as workouts of activity type 20 (functional strength
// training) with one active-energy sample per set: live, from the first push-up to the end, or in one pass
// afterwards; and deletes the ones this app wrote.
class HealthKitWorkoutManager final : public ::HealthKitWorkoutManager,
                                      public std::enable_shared_from_this<HealthKitWorkoutManager> {
public:
    static constexpr int kActivityType = 20;
    static constexpr const char* kLocalDevice = "local";

    // `watchAppStarted` runs (on the store's queue) once the live workout has begun, with its start.
    HealthKitWorkoutManager(std::shared_ptr<healthstore::Store> store, core::Analytics& analytics,
                            std::function<void(core::Date)> watchAppStarted = {});

    void startWorkout(core::Date start) override;
    void endWorkout(const HealthWorkoutSamples& workout) override;
    void deleteWorkout(core::Date start) override;
    void deleteWorkout(core::Date start, std::function<void(std::optional<core::Error>)> completion);
    // True only for a workout that is in the records: already there, or written by the live path (a save while
    // that path finishes waits for it). A live workout that failed, or that began and was never ended (it is
    // given up), is written here in one pass; the first failed step is the answer and nothing is written.
    void save(const HealthWorkoutSamples& workout, SaveCompletion completion) override;

    static std::vector<healthstore::QuantitySample> energySamples(const HealthWorkoutSamples& workout);

    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    std::shared_ptr<healthstore::Store> store_;
    core::Analytics& analytics_;
    std::function<void(core::Date)> watchAppStarted_;
    // Finishes the live workout; nothing else runs here.
    dispatch::QueuePtr queue_;

    // What became of a workout the live path took on, by its start.
    enum class LiveState { collecting, finishing, written, failed };
    struct Live {
        LiveState state = LiveState::collecting;
        // One-pass saves waiting for the live path to finish: told whether it wrote the workout.
        std::vector<std::function<void(bool written)>> waiting;
    };
    void finishLive(double start, bool written);
    // Writes the workout in one pass unless this app wrote it already; reports what was written.
    void saveOnePass(const HealthWorkoutSamples& workout, SaveCompletion completion);

    std::mutex mutex_;
    // The live builder from `startWorkout` until `endWorkout` (or a one-pass save of its workout) takes it.
    std::shared_ptr<healthstore::WorkoutBuilder> builder_;
    double builderStart_ = 0;
    std::map<double, Live> live_;
};

}  // namespace health
