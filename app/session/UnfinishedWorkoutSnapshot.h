#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/RestorableWorkout.h"

class Preferences;

// Where the unfinished-workout snapshot lives: its JSON bytes under the settings key `restorableWorkout`,
// written to the standard suite and then to the app-group suite, read from the standard suite, removed from
// both. Safe from any thread (the suites lock).
class UnfinishedWorkoutSnapshot {
public:
    // Writes the snapshot, replacing the previous one. False (nothing written, the previous snapshot stays)
    // when it cannot be encoded.
    static bool write(const RestorableWorkout& snapshot, Preferences& preferences);
    static bool write(const RestorableWorkout& snapshot);
    // Builds the snapshot of a running workout and writes it; runs on the store context's queue.
    static bool store(const Workout& workout, const std::string& version);
    static void writeBytes(std::string_view json, Preferences& preferences);

    // The stored bytes (standard suite), if any.
    static std::optional<std::string> readBytes();
    // The stored snapshot, or why there is none (`RestorableWorkout::kNothingStored`, `kUndecodable`). Never
    // changes what is stored.
    static core::Result<RestorableWorkout> read();

    // Removes the snapshot from both suites.
    static void clear();
};
