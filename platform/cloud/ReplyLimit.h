#pragma once

// The largest reply the backend sends, worked out from the backend's own limits: the restore of an account that
// holds as many workouts as the backend keeps, each at its longest. Every other reply is smaller (a friends
// board of 1,000 friends with names at their longest is under half of it). The client bounds every reply
// with it, so that a backup the backend took can always be restored and nothing larger is read.

#include <cstddef>
#include <string_view>

namespace cloud {

// The most workouts the backend keeps for one account.
inline constexpr std::size_t kMaxStoredWorkouts = 100'000;
// A restore with no workout, as the backend writes it: the JSON text {"workouts": [...]} inside the result.
inline constexpr std::string_view kEmptyRestoreReply = R"({"result":"{\"workouts\":[]}"})";
// One workout of a restore at its longest (dates have a fixed width; 10,000 push-ups is the most a workout
// holds), with the comma before the next.
inline constexpr std::string_view kLongestRestoredWorkout =
    R"({\"date\":\"2024-03-08T08:00:00.000Z\",\"pushUps\":10000},)";
inline constexpr std::size_t kLargestRestoreBytes =
    kEmptyRestoreReply.size() + kMaxStoredWorkouts * kLongestRestoredWorkout.size() - 1;

// The most bytes a reply's body may bring.
inline constexpr std::size_t kMaxReplyBytes = kLargestRestoreBytes;

}  // namespace cloud
