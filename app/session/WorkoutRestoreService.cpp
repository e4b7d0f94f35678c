/*
 * Decides whether the stored unfinished-workout snapshot may be offered, and discards it, leaving
 * the store work to the workout context. The refusals are checked in order, each stopping the
 * rest: a running workout, no stored bytes, bytes that do not decode, another app version, then a
 * workout already in the list. Discarding and the launch cleanup both end in
 * `deleteUnendedWorkouts`.
 */
#include "session/WorkoutRestoreService.h"

#include "core/Bundle.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

WorkoutRestoreService::WorkoutRestoreService()
    : WorkoutRestoreService(WorkoutContext::shared(), core::Bundle::main().shortVersion().value_or("")) {}

WorkoutRestoreService::WorkoutRestoreService(WorkoutContext& workouts, std::string appVersion)
    : workouts_(workouts), appVersion_(std::move(appVersion)) {}

std::optional<RestorableWorkout> WorkoutRestoreService::loadRestorableWorkout(Refusal* refusal) const {
    const auto refuse = [refusal](Refusal why) -> std::optional<RestorableWorkout> {
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    if (workouts_.hasCurrentWorkout()) return refuse(Refusal::workoutRunning);
    const std::optional<std::string> bytes = UnfinishedWorkoutSnapshot::readBytes();
    if (!bytes) return refuse(Refusal::nothingStored);
    core::Result<RestorableWorkout> snapshot = RestorableWorkout::decode(*bytes);
    if (!snapshot) return refuse(Refusal::undecodable);
    if (snapshot->version != appVersion_) return refuse(Refusal::otherVersion);
    bool stored = false;
    // `holdsWorkout` must run on the store context's queue; `performAndWait` blocks so `stored` is
    // set before it is read.
    workouts_.context().performAndWait(
        [&] { stored = workouts_.holdsWorkout(snapshot->startDate, snapshot->pushUpCount()); });
    if (stored) return refuse(Refusal::alreadyStored);
    return std::move(snapshot).value();
}

void WorkoutRestoreService::discardRestorableWorkout(std::function<void()> completion) const {
    // The snapshot goes first: should the process go before the file has changed, the next launch finds an
    // unended workout on offer to nobody, and removes it.
    UnfinishedWorkoutSnapshot::clear();
    // `std::nullopt` keeps no unended workout, so every one goes.
    workouts_.deleteUnendedWorkouts(std::nullopt, std::move(completion));
}

// Any refusal passes `std::nullopt` here, so no unended workout is kept.
void WorkoutRestoreService::removeUnofferedParts() const { workouts_.deleteUnendedWorkouts(loadRestorableWorkout()); }
