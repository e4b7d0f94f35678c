#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Date.h"
#include "core/Error.h"
#include "ports/HealthWorkoutSamples.h"

// The live health-records workout and the deletion of written workouts. The health subsystem installs the
// real manager; the built-in one does nothing. Calls may come from any queue and return at once.
class HealthKitWorkoutManager {
public:
    virtual ~HealthKitWorkoutManager() = default;

    // Begins a live workout collecting from `start` and starts the companion watch app.
    virtual void startWorkout(core::Date start) = 0;
    // Adds the energy samples to the live workout and finishes it; nothing when none was started.
    virtual void endWorkout(const HealthWorkoutSamples& workout) = 0;
    // Removes the workouts this app wrote whose start equals `start`.
    virtual void deleteWorkout(core::Date start) = 0;
    // Writes a finished workout with its energy samples; the completion runs once, on a queue of the health
    // records, with the outcome. The built-in manager writes nothing and answers false with an error.
    using SaveCompletion = std::function<void(bool success, std::optional<core::Error> error)>;
    virtual void save(const HealthWorkoutSamples& workout, SaveCompletion completion);

    static std::shared_ptr<HealthKitWorkoutManager> shared();
    // Installs the manager in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<HealthKitWorkoutManager> install(std::shared_ptr<HealthKitWorkoutManager> manager);
};
