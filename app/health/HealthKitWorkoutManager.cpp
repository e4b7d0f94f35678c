/*
 * Writes workouts to the health records along two paths that share a per-start state table. The
 * live path begins a builder in `startWorkout`. In `endWorkout` it adds the energy samples, then
 * ends and finishes the builder on a private serial queue, recording the outcome with
 * `finishLive`. `save` checks the table under the mutex: a written workout answers at once, one
 * still finishing queues a waiter, and anything else goes to `saveOnePass`. `saveOnePass` looks
 * the workout up by start and source and writes it only when it is absent, and `deleteWorkout`
 * removes every workout this source has at a start.
 */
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
    // Logged as a "healthKitError" event, with the error's description as the error and the failed
    // step as info.
    analytics->logEvent("healthKitError", {{"error", error.localizedDescription}, {"info", step}});
}

}  // namespace

std::vector<QuantitySample> HealthKitWorkoutManager::energySamples(const HealthWorkoutSamples& workout) {
    // Makes one sample per energy entry, typed as active energy in kilocalories over that entry's
    // own interval; an empty list gives no samples.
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
        // A live workout that was never ended is given up: a one-pass save writes it.
        if (builder_ && builderStart_ != start.secondsSince2001()) live_[builderStart_].state = LiveState::failed;
        builder_ = builder;
        builderStart_ = start.secondsSince2001();
        // Each start begins in the collecting state; an entry already at this start is replaced.
        live_[builderStart_] = Live{};
    }
    builder->beginCollection(
        start, [analytics = &analytics_, started = watchAppStarted_, start](bool, std::optional<core::Error> error) {
            // A failed begin is only logged: the watch link is not told, and the live state is
            // left as it is.
            if (error) {
                logStepError(analytics, *error, "HKWorkoutBuilder.beginCollection");
                return;
            }
            // The records start the companion app with the workout; the watch link hears the start.
            if (started) started(start);
        });
}

void HealthKitWorkoutManager::finishLive(double start, bool written) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(mutex_);
        auto& live = live_[start];
        live.state = written ? LiveState::written : LiveState::failed;
        // Takes the waiters out under the lock and clears the list, so each waiter is told only
        // once.
        waiting = std::exchange(live.waiting, {});
    }
    // Waiters run after the lock is released, because one may call `saveOnePass` or a completion
    // that calls back into `save`, and std::mutex is not recursive.
    for (auto& wait : waiting) wait(written);
}

void HealthKitWorkoutManager::endWorkout(const HealthWorkoutSamples& workout) {
    // Taken and cleared in one step: a second end without a new start finds the slot empty and does nothing.
    std::shared_ptr<WorkoutBuilder> builder;
    double start = 0;
    {
        std::lock_guard lock(mutex_);
        builder = std::exchange(builder_, nullptr);
        start = builderStart_;
        // Marking the entry finishing before the chain starts makes a concurrent `save` of the
        // same start wait instead of writing a second copy.
        if (builder) live_[start].state = LiveState::finishing;
    }
    if (!builder) return;
    // A workout with no end is ended at its start.
    const core::Date end = workout.end.value_or(workout.start);
    core::Analytics* analytics = &analytics_;
    // A weak pointer keeps the queued chain from holding the manager alive; if the manager is
    // gone, the outcome is not recorded.
    std::weak_ptr<HealthKitWorkoutManager> weak = weak_from_this();
    queue_->async([analytics, builder, samples = energySamples(workout), end, weak, start] {
        // Each step runs whatever the step before reported; only the final `finishWorkout` error
        // decides whether the workout counts as written.
        builder->addSamples(samples, [analytics, builder, end, weak, start](bool, std::optional<core::Error> error) {
            if (error) logStepError(analytics, *error, "builder.addSamples");
            builder->endCollection(end, [analytics, builder, weak, start](bool, std::optional<core::Error> error) {
                if (error) logStepError(analytics, *error, "builder.endCollectionError");
                builder->finishWorkout(
                    [analytics, weak, start](std::optional<healthstore::Workout>, std::optional<core::Error> error) {
                        if (error) logStepError(analytics, *error, "builder.finishWorkoutError");
                        if (auto self = weak.lock()) self->finishLive(start, !error);
                    });
            });
        });
    });
}

void HealthKitWorkoutManager::save(const HealthWorkoutSamples& workout, SaveCompletion completion) {
    // The start in seconds is the key shared with `startWorkout`, so only a save with exactly the
    // live start matches its entry.
    const double start = workout.start.secondsSince2001();
    {
        std::unique_lock lock(mutex_);
        const auto found = live_.find(start);
        if (found != live_.end()) {
            switch (found->second.state) {
                case LiveState::written:
                    // The lock is released before the completion so the completion may call back
                    // into the manager.
                    lock.unlock();
                    completion(true, std::nullopt);
                    return;
                case LiveState::finishing: {
                    // The live path is writing it: its outcome decides, and a failure is made good in one pass.
                    std::weak_ptr<HealthKitWorkoutManager> weak = weak_from_this();
                    found->second.waiting.push_back(
                        [weak, workout, completion = std::move(completion)](bool written) mutable {
                            if (written) return completion(true, std::nullopt);
                            if (auto self = weak.lock()) return self->saveOnePass(workout, std::move(completion));
                            completion(false, healthstore::makeError(healthstore::Store::kCancelled,
                                                                     "The workout was not written."));
                        });
                    return;
                }
                case LiveState::collecting:
                    // Begun live but never ended: the live workout is given up and this save writes it.
                    if (builder_ && builderStart_ == start) builder_ = nullptr;
                    found->second.state = LiveState::failed;
                    break;
                case LiveState::failed:
                    break;
            }
        }
    }
    // Reached with no entry, with a failed entry or with a given-up collecting entry, and never
    // while holding the lock.
    saveOnePass(workout, std::move(completion));
}

void HealthKitWorkoutManager::saveOnePass(const HealthWorkoutSamples& workout, SaveCompletion completion) {
    auto builder = store_->makeWorkoutBuilder(kActivityType, kLocalDevice);
    const core::Date end = workout.end.value_or(workout.start);
    auto samples = energySamples(workout);
    // Looks up this app's workouts at that start; the result decides between answering, writing
    // and failing.
    store_->workouts(
        workout.start, store_->source(),
        [builder, start = workout.start, end, samples = std::move(samples),
         completion = std::move(completion)](core::Result<std::vector<healthstore::Workout>> found) mutable {
            // Not knowing whether it is there already, writing it could show it twice.
            if (!found) return completion(false, found.error());
            // Already written: writing it again would show the workout and its energy twice.
            if (!found->empty()) return completion(true, std::nullopt);
            // Each step goes on only when the one before it succeeded; the first failure is the answer and
            // nothing is written.
            auto shared = std::make_shared<SaveCompletion>(std::move(completion));
            // The shared completion is called exactly once, either by the first failing step or by
            // `finishWorkout`.
            builder->beginCollection(start, [builder, samples, end, shared](bool, std::optional<core::Error> error) {
                if (error) return (*shared)(false, error);
                builder->addSamples(samples, [builder, end, shared](bool, std::optional<core::Error> error) {
                    if (error) return (*shared)(false, error);
                    builder->endCollection(end, [builder, shared](bool, std::optional<core::Error> error) {
                        if (error) return (*shared)(false, error);
                        builder->finishWorkout(
                            [shared](std::optional<healthstore::Workout>, std::optional<core::Error> error) {
                                (*shared)(!error, error);
                            });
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
    // A local copy of the store pointer is captured so the nested completion can use it without
    // the manager.
    auto store = store_;
    store->workouts(start, store->source(),
                    [store, completion = std::move(completion)](core::Result<std::vector<healthstore::Workout>> found) {
                        if (!found) {
                            BackendHelper::logError(found.error());
                            completion(found.error());
                            return;
                        }
                        // Nothing to delete counts as success.
                        if (found->empty()) {
                            completion(std::nullopt);
                            return;
                        }
                        std::vector<std::int64_t> ids;
                        // Every workout this source has at that start is deleted together, so
                        // duplicates go too.
                        for (const auto& workout : *found) ids.push_back(workout.id);
                        store->deleteWorkouts(std::move(ids), [completion](std::optional<core::Error> error) {
                            if (error) BackendHelper::logError(*error);
                            completion(error);
                        });
                    });
}

}  // namespace health
