#pragma once

#include <optional>
#include <string_view>

// The kind of a workout, stored as its raw name in `Workout.workoutType`.
enum class WorkoutType { openGoal, manualEntry, developerOverride, serverRestoredBackup };

// The raw value: the case name.
std::string_view rawValue(WorkoutType type);
// The case whose raw value is exactly `raw` (same capitals), or nothing.
std::optional<WorkoutType> workoutTypeFromRawValue(std::string_view raw);
