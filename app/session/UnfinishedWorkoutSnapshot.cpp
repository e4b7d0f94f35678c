/*
 * Stores the unfinished-workout snapshot as raw JSON bytes in the preferences, under the
 * `restorableWorkout` key. Writes go to the standard suite and then to the app-group suite. Reads
 * come from the standard suite only, and `read` decodes the bytes through
 * `RestorableWorkout::decode`.
 */
#include "session/UnfinishedWorkoutSnapshot.h"

#include <cstdint>
#include <vector>

#include "model/Preferences.h"

namespace {
constexpr auto kKey = Preferences::PreferenceType::restorableWorkout;
}

void UnfinishedWorkoutSnapshot::writeBytes(std::string_view json, Preferences& preferences) {
    // The JSON text is copied byte for byte, with no terminator, into the data value the suites
    // store.
    const std::vector<std::uint8_t> bytes(json.begin(), json.end());
    const std::string key(Preferences::key(kKey));
    preferences.defaults().setData(key, bytes);
    preferences.appGroupDefaults().setData(key, bytes);
}

bool UnfinishedWorkoutSnapshot::write(const RestorableWorkout& snapshot, Preferences& preferences) {
    const std::optional<std::string> json = snapshot.encode();
    // A snapshot that cannot be encoded writes nothing, so the previously stored bytes stay in
    // both suites.
    if (!json) return false;
    writeBytes(*json, preferences);
    return true;
}

bool UnfinishedWorkoutSnapshot::write(const RestorableWorkout& snapshot) {
    return write(snapshot, Preferences::shared());
}

bool UnfinishedWorkoutSnapshot::store(const Workout& workout, const std::string& version) {
    return write(RestorableWorkout::from(workout, version));
}

std::optional<std::string> UnfinishedWorkoutSnapshot::readBytes() {
    const auto bytes = Preferences::shared().data(kKey);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

core::Result<RestorableWorkout> UnfinishedWorkoutSnapshot::read() {
    const std::optional<std::string> bytes = readBytes();
    // An empty store is reported with its own code, `kNothingStored`, so callers can tell it apart
    // from stored bytes that fail to decode (`kUndecodable`).
    if (!bytes) {
        return core::Error::make(std::string(RestorableWorkout::kErrorDomain), RestorableWorkout::kNothingStored,
                                 "no snapshot is stored");
    }
    return RestorableWorkout::decode(*bytes);
}

void UnfinishedWorkoutSnapshot::clear() { Preferences::shared().removeValue(kKey); }
