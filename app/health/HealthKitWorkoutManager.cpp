#include "health/HealthKitWorkoutManager.h"

#include <utility>

#include "support/BackendHelper.h"

namespace health {

using healthstore::ObjectType;
using healthstore::QuantitySample;
using healthstore::WorkoutBuilder;

HealthKitWorkoutManager::HealthKitWorkoutManager(std::shared_ptr<healthstore::Store> store, core::Analytics& analytics,
                                                 std::function<void(core::Date)> watchAppStarted)
    : store_(std::move(store)),
      analytics_(analytics),
      watchAppStarted_(std::move(watchAppStarted)),
      queue_(dispatch::Queue::serial("org.plimset.healthkit")) {}

namespace {

// A failed step of the live path; the steps after it still run.
void logStepError(core::Analytics* analytics, const core::Error& error, const char* step) {
    analytics->logEvent("healthKitError", {{"error", error.localizedDescription}, {"info", step}});
}

}  // namespace

std::vector<QuantitySample> HealthKitWorkoutManager::energySamples(const HealthWorkoutSamples& workout) {
    std::vector<QuantitySample> samples;
    samples.reserve(workout.energy.size());
    for (const auto& energy : workout.energy) {
        QuantitySample sample;
        sample.type = ObjectType::activeEnergyBurned;
        sample.quantity = {energy.kilocalories, healthstore::Unit::kilocalorie};
        sample.start = energy.start;
        sample.end = energy.end;
        samples.push_back(sample);
    }
    return samples;
}

void HealthKitWorkoutManager::startWorkout(core::Date start) {
    auto builder = store_->makeWorkoutBuilder(kActivityType, kLocalDevice);
    {
        std::lock_guard lock(mutex_);
        builder_ = builder;
        liveStarts_.insert(start.secondsSince2001());
    }
    builder->beginCollection(
        start, [analytics = &analytics_, started = watchAppStarted_, start](bool, std::optional<core::Error> error) {
            if (error) {
                logStepError(analytics, *error, "HKWorkoutBuilder.beginCollection");
                return;
            }
            // The records start the companion app with the workout; the watch link hears the start.
            if (started) started(start);
        });
}

void HealthKitWorkoutManager::endWorkout(const HealthWorkoutSamples& workout) {
    // Taken and cleared in one step: a second end without a new start finds the slot empty and does nothing.
    std::shared_ptr<WorkoutBuilder> builder;
    {
        std::lock_guard lock(mutex_);
        builder = std::exchange(builder_, nullptr);
    }
    if (!builder) return;
    const core::Date end = workout.end.value_or(workout.start);
    core::Analytics* analytics = &analytics_;
    queue_->async([analytics, builder, samples = energySamples(workout), end] {
        builder->addSamples(samples, [analytics, builder, end](bool, std::optional<core::Error> error) {
            if (error) logStepError(analytics, *error, "builder.addSamples");
            builder->endCollection(end, [analytics, builder](bool, std::optional<core::Error> error) {
                if (error) logStepError(analytics, *error, "builder.endCollectionError");
                builder->finishWorkout(
                    [analytics](std::optional<healthstore::Workout>, std::optional<core::Error> error) {
                        if (error) logStepError(analytics, *error, "builder.finishWorkoutError");
                    });
            });
        });
    });
}

void HealthKitWorkoutManager::save(const HealthWorkoutSamples& workout, SaveCompletion completion) {
    bool live = false;
    {
        std::lock_guard lock(mutex_);
        live = liveStarts_.count(workout.start.secondsSince2001()) > 0;
    }
    auto builder = store_->makeWorkoutBuilder(kActivityType, kLocalDevice);
    const core::Date end = workout.end.value_or(workout.start);
    auto samples = energySamples(workout);
    store_->workouts(workout.start, store_->source(),
                     [live, builder, start = workout.start, end, samples = std::move(samples),
                      completion = std::move(completion)](core::Result<std::vector<healthstore::Workout>> found) {
                         // Already written (or being written) by the live path: writing it again would show the
                         // workout and its energy twice.
                         if (live || (found && !found->empty())) {
                             completion(true, std::nullopt);
                             return;
                         }
                         builder->beginCollection(start, [builder, samples, end, completion](bool, auto) {
                             builder->addSamples(samples, [builder, end, completion](bool, auto) {
                                 builder->endCollection(end, [builder, completion](bool, auto) {
                                     builder->finishWorkout(
                                         [completion](std::optional<healthstore::Workout>,
                                                      std::optional<core::Error> error) { completion(!error, error); });
                                 });
                             });
                         });
                     });
}

void HealthKitWorkoutManager::deleteWorkout(core::Date start) {
    deleteWorkout(start, [](std::optional<core::Error>) {});
}

void HealthKitWorkoutManager::deleteWorkout(core::Date start,
                                            std::function<void(std::optional<core::Error>)> completion) {
    auto store = store_;
    store->workouts(start, store->source(),
                    [store, completion = std::move(completion)](core::Result<std::vector<healthstore::Workout>> found) {
                        if (!found) {
                            BackendHelper::logError(found.error());
                            completion(found.error());
                            return;
                        }
                        if (found->empty()) {
                            completion(std::nullopt);
                            return;
                        }
                        std::vector<std::int64_t> ids;
                        for (const auto& workout : *found) ids.push_back(workout.id);
                        store->deleteWorkouts(std::move(ids), [completion](std::optional<core::Error> error) {
                            if (error) BackendHelper::logError(*error);
                            completion(error);
                        });
                    });
}

}  // namespace health
