#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Result.h"

namespace social {

// One row of a leaderboard. Two rows are the same player when both `id` and `uid` agree (two missing values
// agree, a missing one never equals a present one); the name and the count are not compared.
struct LeaderboardUserRecord {
    std::string displayName;
    std::int64_t pushUps = 0;
    std::optional<std::string> id;
    std::optional<std::string> uid;

    friend bool operator==(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) {
        return a.id == b.id && a.uid == b.uid;
    }
    // Fewer push-ups first; equal totals by `uid` (a missing one counting as the empty text).
    friend bool operator<(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b);
    friend bool operator>(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) { return b < a; }
    friend bool operator<=(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) { return !(b < a); }
    friend bool operator>=(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) { return !(a < b); }
};

// The hash of a record: `id` and `uid` with their present/missing markers, nothing else, so that equal
// records always hash alike.
struct LeaderboardUserRecordHash {
    std::size_t operator()(const LeaderboardUserRecord& record) const;
};

// Sorts greatest first (more push-ups, then the greater `uid`), keeping the read order of equal records.
void sortRecords(std::vector<LeaderboardUserRecord>& records);

// The period of a leaderboard, in declaration order.
enum class LeaderboardTimeScope { allTime, monthly, weekly, yearly, today };

inline constexpr std::array<LeaderboardTimeScope, 5> allLeaderboardTimeScopes = {
    LeaderboardTimeScope::allTime, LeaderboardTimeScope::monthly, LeaderboardTimeScope::weekly,
    LeaderboardTimeScope::yearly, LeaderboardTimeScope::today};

std::string_view rawValue(LeaderboardTimeScope scope);
// Exactly one of "all", "month", "week", "year", "today"; anything else gives none.
std::optional<LeaderboardTimeScope> timeScopeFromRawValue(std::string_view raw);
// The scope's text in the user's language.
std::string description(LeaderboardTimeScope scope);

// Which leaderboard is shown.
enum class LeaderboardSegment { friends, global };

inline constexpr std::array<LeaderboardSegment, 2> allLeaderboardSegments = {LeaderboardSegment::friends,
                                                                             LeaderboardSegment::global};

std::string_view rawValue(LeaderboardSegment segment);
std::optional<LeaderboardSegment> segmentFromRawValue(std::string_view raw);

// The friends leaderboard: one sorted list per period.
struct FriendLeaderboardModel {
    std::vector<LeaderboardUserRecord> allTime;
    std::vector<LeaderboardUserRecord> yearly;
    std::vector<LeaderboardUserRecord> monthly;
    std::vector<LeaderboardUserRecord> weekly;
    std::vector<LeaderboardUserRecord> today;

    // The most players a period may list: the server's limit of friends, and the player.
    static constexpr std::size_t kMaxRecordsPerPeriod = 1001;

    // Reads the reply of "leaderboardFriends2": none unless the data is a text holding a JSON object (a syntax
    // error is also reported to the error sink) and no period lists more than `kMaxRecordsPerPeriod`; within it,
    // faulty members are skipped or defaulted. Names are read as the server keeps them (`cloud::cleanDisplayName`).
    static std::optional<FriendLeaderboardModel> parse(const std::optional<nlohmann::json>& data);
};

// One page of the global leaderboard.
struct GlobalLeaderboardModel {
    std::optional<std::string> lastId;
    std::vector<LeaderboardUserRecord> scores;

    // The most scores a page may bring: the server's largest page.
    static constexpr std::size_t kMaxScoresPerPage = 100;

    // Reads the reply of "leaderboardGlobal" as `FriendLeaderboardModel::parse` does: none for a page of more
    // than `kMaxScoresPerPage` scores; a score without a text "displayName" or an integer "pushUps" is dropped.
    static std::optional<GlobalLeaderboardModel> parse(const std::optional<nlohmann::json>& data);
};

// The argument of "leaderboardGlobal", as its JSON text.
struct GlobalLeaderboardRequest {
    std::string startAfterId;
    LeaderboardTimeScope scope = LeaderboardTimeScope::allTime;
    long long size = 25;

    std::string jsonText() const;
};

// One workout of the backup upload.
struct ServerSaveWorkout {
    core::Date timestamp;
    long long pushUps = 0;
};

// The argument of "userSaveWorkouts", as its JSON text; dates as wire dates.
std::string serverSaveWorkoutDataText(const std::vector<ServerSaveWorkout>& workouts);

// The dates of a "userSaveWorkouts" reply's "workoutsSaved" that read as wire dates, in reply order; none when
// the reply is not an object with a list of texts there.
std::optional<std::vector<core::Date>> savedWorkoutDates(const std::optional<nlohmann::json>& data);

// One workout of the backup download.
struct BackupWorkout {
    core::Date date;
    long long pushUps = 0;
};

// The restore's reading of a "userDownloadWorkouts" reply: the items worth restoring, and why the others were
// left out (by their index in the reply).
struct BackupResponse {
    // The most push-ups one restored workout may hold.
    static constexpr long long kMaximumPushUps = 10'000;

    enum class Skip { unreadableDate, fewerThanOne, tooMany };
    struct Skipped {
        std::size_t index = 0;
        Skip reason = Skip::unreadableDate;
    };

    std::vector<BackupWorkout> workouts;
    std::vector<Skipped> skipped;

    // The domain of the restore's errors; `failedToParseServerResponse` is a reply without a text, or a text
    // that is not the backup's JSON shape.
    static constexpr const char* errorDomain = "BackendWorkoutServerDownload.BackupError";
    static constexpr long long failedToParseServerResponse = 1;

    // Both keys are required in the object and in every item ("date" a text, "pushUps" an integer); a broken
    // shape fails the whole reply. An item whose date does not read, or whose count lies outside
    // 1...kMaximumPushUps, is skipped and listed.
    static core::Result<BackupResponse> parse(const std::optional<nlohmann::json>& data);
};

}  // namespace social
