#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session/RestorableWorkout.h"

class WorkoutContext;

// Decides whether the stored unfinished-workout snapshot may be offered, and discards it on request. The start
// screen shows the offer with the texts below (fixed English, not from the string catalogue) and, on
// "Restore", hands the snapshot to `WorkoutContext::restoreWorkout`.
class WorkoutRestoreService {
public:
    static constexpr std::string_view kAlertTitle = "Restore Last Workout?";
    static constexpr std::string_view kAlertMessage = "Pick up where you left off or discard the unfinished workout.";
    static constexpr std::string_view kDiscardTitle = "Discard";
    static constexpr std::string_view kRestoreTitle = "Restore";

    // Why nothing is offered.
    enum class Refusal { workoutRunning, nothingStored, undecodable, otherVersion, alreadyStored };

    // Over the shared workout store and the main bundle's short version.
    WorkoutRestoreService();
    WorkoutRestoreService(WorkoutContext& workouts, std::string appVersion);

    // The snapshot to offer: none while a workout runs, when nothing decodable is stored, when it was written by
    // another version of the app (exact text comparison), or when its workout is already in the list, ended
    // (same start, at least as many push-ups: the snapshot outlived the save that holds it). Never changes what
    // is stored: a snapshot refused as already stored may still be the only copy on disk of a workout whose save
    // is pending, so it stays until a save succeeds.
    std::optional<RestorableWorkout> loadRestorableWorkout(Refusal* refusal = nullptr) const;
    // "Discard": removes the snapshot from both settings suites, and what saves made while its workout ran wrote
    // of it (an unended workout, with whatever the health records hold of it) from the list and the file
    // (`WorkoutContext::deleteUnendedWorkouts`). `completion` runs on the main queue once the list has changed.
    void discardRestorableWorkout(std::function<void()> completion = {}) const;
    // At launch, before the offer: of the unended workouts that saves wrote while they ran, only the part of the
    // workout on offer stays (until the person answers); every other one goes, as a discarded one does.
    void removeUnofferedParts() const;

    const std::string& appVersion() const { return appVersion_; }

private:
    WorkoutContext& workouts_;
    std::string appVersion_;
};
