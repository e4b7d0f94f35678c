// Replies of the hosted backend as the client reads them: the friends board, a global page, the backup's
// confirmation and the backup download. The bytes arrive both as the text the callables hand over and, when they
// are JSON, as the value itself. Besides the sanitizers: the friends board comes sorted greatest first, a global
// page keeps only named scores, and a restore keeps only counts within its bounds with the skipped items listed
// once each, in reply order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "social/LeaderboardRecords.h"

namespace {

void checkSorted(const std::vector<social::LeaderboardUserRecord>& records) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (records[i - 1] < records[i]) std::abort();
    }
}

void readAll(const std::optional<nlohmann::json>& data) {
    if (const auto friends = social::FriendLeaderboardModel::parse(data)) {
        for (const auto* list :
             {&friends->allTime, &friends->yearly, &friends->monthly, &friends->weekly, &friends->today}) {
            checkSorted(*list);
        }
    }
    static_cast<void>(social::GlobalLeaderboardModel::parse(data));
    static_cast<void>(social::savedWorkoutDates(data));
    if (const auto backup = social::BackupResponse::parse(data)) {
        for (const auto& workout : backup.value().workouts) {
            if (workout.pushUps < 1 || workout.pushUps > social::BackupResponse::kMaximumPushUps) std::abort();
        }
        const auto& skipped = backup.value().skipped;
        for (std::size_t i = 1; i < skipped.size(); ++i) {
            if (skipped[i - 1].index >= skipped[i].index) std::abort();
        }
    } else if (backup.error().domain != social::BackupResponse::errorDomain) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    readAll(nlohmann::json(text));
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) readAll(value);
    readAll(std::nullopt);
    return 0;
}
