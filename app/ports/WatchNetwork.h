/*
 * Maps each watch message kind to its one-character key and back; over the six kinds the two
 * functions are inverses.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The kinds of message exchanged with the companion watch; the raw text is the message's key.
enum class WatchNetwork {
    startButtonPressed,
    workoutStartDate,
    pushUpCounted,
    workoutEnd,
    watchEndWorkout,
    summaryClosed
};

// The keys are the digits "0" to "5" in declaration order. The switch returns for every named
// kind, so the final return is reached only for a value outside the enum.
inline std::string_view rawValue(WatchNetwork kind) {
    switch (kind) {
        case WatchNetwork::startButtonPressed:
            return "0";
        case WatchNetwork::workoutStartDate:
            return "1";
        case WatchNetwork::pushUpCounted:
            return "2";
        case WatchNetwork::workoutEnd:
            return "3";
        case WatchNetwork::watchEndWorkout:
            return "4";
        case WatchNetwork::summaryClosed:
            return "5";
    }
    return "";
}

// Linear search through `rawValue`, so a new kind must be listed here as well; an unknown key such
// as "9" gives nullopt.
inline std::optional<WatchNetwork> watchNetworkFromRawValue(std::string_view raw) {
    for (auto kind : {WatchNetwork::startButtonPressed, WatchNetwork::workoutStartDate, WatchNetwork::pushUpCounted,
                      WatchNetwork::workoutEnd, WatchNetwork::watchEndWorkout, WatchNetwork::summaryClosed}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}
