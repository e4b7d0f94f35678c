#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Result.h"

class Workout;

// One counted push-up of an unfinished workout. Heights in centimetres.
struct RestorablePushup {
    std::optional<core::Date> timestamp;
    std::optional<float> highestPoint;
    std::optional<float> lowestPoint;
    bool operator==(const RestorablePushup&) const = default;
};

// One set of an unfinished workout, push-ups in counting order.
struct RestorableSet {
    std::vector<RestorablePushup> pushUps;
    bool operator==(const RestorableSet&) const = default;
};

// One rest of an unfinished workout.
struct RestorableRest {
    core::Date endDate;
    core::Date startDate;
    bool operator==(const RestorableRest&) const = default;
};

// The snapshot of an unfinished workout, kept in the settings so a killed app can pick the workout up again.
//
// Its JSON form is a stored format (older versions read and write it): compact, keys named after the fields,
// dates as seconds since 2001-01-01 00:00:00 UTC with fraction (whole numbers without a fraction), absent
// optionals left out. Reading ignores unknown keys, takes null as absent and rejects the whole snapshot on a
// missing required key or a value of the wrong type.
struct RestorableWorkout {
    core::Date startDate;
    std::optional<core::Date> endDate;
    std::optional<std::string> workoutType;
    std::vector<RestorableRest> rests;
    std::vector<RestorableSet> sets;
    std::string version;

    bool operator==(const RestorableWorkout&) const = default;

    // The JSON bytes; absent when a height is not a finite number (nothing can be written then).
    std::optional<std::string> encode() const;
    // Appends the JSON of one set or rest to `out`; the pieces of `encode`, for writers that keep the encoded
    // closed sets between push-ups.
    static bool encodeSet(const RestorableSet& set, std::string& out);
    static void encodeRest(const RestorableRest& rest, std::string& out);
    static void encodeDate(core::Date date, std::string& out);
    static void encodeString(std::string_view text, std::string& out);

    // Reads JSON bytes; bytes that are not a snapshot give an error of `kErrorDomain`, code `kUndecodable`,
    // whose description says what is wrong.
    static constexpr std::string_view kErrorDomain = "RestorableWorkout";
    static constexpr long long kUndecodable = 1;
    static constexpr long long kNothingStored = 2;
    static core::Result<RestorableWorkout> decode(std::string_view json);

    // Builds the snapshot of a running workout: sets ordered by their first push-up, push-ups by time stamp
    // (`PushUp::timeStampAscending`), rests by start; ties keep the order of the relationships. Both heights
    // are always written (0 without face tracking). Runs on the store context's queue.
    static RestorableWorkout from(const Workout& workout, std::string version);

    // Number of push-ups over all sets.
    int pushUpCount() const;
};
