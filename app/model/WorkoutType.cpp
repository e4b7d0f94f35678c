/*
 * Converts between `WorkoutType` cases and their stored names by a linear scan of one four-entry
 * table, so each name is defined once for both directions.
 */
#include "WorkoutType.h"

#include <array>

namespace {
constexpr std::array<std::pair<WorkoutType, std::string_view>, 4> kNames{{
    {WorkoutType::openGoal, "openGoal"},
    {WorkoutType::manualEntry, "manualEntry"},
    {WorkoutType::developerOverride, "developerOverride"},
    {WorkoutType::serverRestoredBackup, "serverRestoredBackup"},
}};
}  // namespace

std::string_view rawValue(WorkoutType type) {
    for (const auto& [t, name] : kNames) {
        if (t == type) {
            return name;
        }
    }
    // A value outside the table's cases gives an empty view.
    return {};
}

std::optional<WorkoutType> workoutTypeFromRawValue(std::string_view raw) {
    for (const auto& [t, name] : kNames) {
        if (name == raw) {
            return t;
        }
    }
    return std::nullopt;
}
