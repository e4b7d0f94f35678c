/*
 * Turns the backend's leaderboard and backup replies into typed records and builds the JSON texts
 * sent with its requests. A reply arrives as an optional JSON value whose payload is a JSON text,
 * which the parsers parse again with exceptions off. Syntax errors and oversized lists are logged
 * through BackendHelper, while faulty members are skipped or defaulted. The record ordering, the
 * equality hash and sortRecords give each list a greatest-first order that keeps read order among
 * ties. The scope and segment functions map each enum to its wire text and back.
 */
#include "social/LeaderboardRecords.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "cloud/DisplayName.h"
#include "support/BackendHelper.h"
#include "support/LocalizedStrings.h"
#include "support/WireDateFormat.h"

namespace social {

namespace {

// A JSON integer that fits 64 signed bits; fractions, texts and larger numbers are none.
std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
    // Example: an unsigned one past the int64 maximum gives none, 42 gives 42, -3 takes the signed
    // branch, and 2.5 or "5" give none.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // A key that is missing or holds a non-text value gives none, so callers can tell it apart
    // from an empty text.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The JSON object inside a reply's text: none when the data is not a text or the JSON not an object; a JSON
// syntax error is also reported.
std::optional<nlohmann::json> objectInText(const std::optional<nlohmann::json>& data) {
    if (!data || !data->is_string()) return std::nullopt;
    // With exceptions off, bad syntax comes back as a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(data->get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) {
        BackendHelper::logError(core::Error::make("LeaderboardReply", 1, "The reply is not JSON"));
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as an array, is refused without a log.
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// A reply listing more players than the server ever sends: reported, and read as no reply.
std::nullopt_t tooManyRecords() {
    BackendHelper::logError(core::Error::make("LeaderboardReply", 2, "The reply lists more players than a page holds"));
    return std::nullopt;
}

void mixHash(std::size_t& seed, std::size_t value) {
    // Folds a value into the seed with shifts, so the same values mixed in another order usually
    // give another hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mixOptional(std::size_t& seed, const std::optional<std::string>& text) {
    // The presence marker goes in first, so a missing id and a present empty id hash apart, just
    // as operator== on the optionals tells them apart.
    mixHash(seed, text ? 1 : 0);
    if (text) mixHash(seed, std::hash<std::string>{}(*text));
}

core::Error backupError(std::string description) {
    return core::Error::make(BackupResponse::errorDomain, BackupResponse::failedToParseServerResponse,
                             std::move(description));
}

}  // namespace

bool operator<(const LeaderboardUserRecord& a, const LeaderboardUserRecord& b) {
    if (a.pushUps != b.pushUps) return a.pushUps < b.pushUps;
    // A missing uid compares as the empty text, so a missing uid and an empty one order alike even
    // though operator== tells them apart.
    static const std::string empty;
    return (a.uid ? *a.uid : empty) < (b.uid ? *b.uid : empty);
}

std::size_t LeaderboardUserRecordHash::operator()(const LeaderboardUserRecord& record) const {
    // Only id and uid are mixed, in that order; displayName and pushUps never change the hash.
    std::size_t seed = 0;
    mixOptional(seed, record.id);
    mixOptional(seed, record.uid);
    return seed;
}

void sortRecords(std::vector<LeaderboardUserRecord>& records) {
    // a > b is b < a, so the order is descending, and stable_sort keeps equal records in read
    // order, such as two with 7 push-ups and no uid.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a > b; });
}

std::string_view rawValue(LeaderboardTimeScope scope) {
    switch (scope) {
        case LeaderboardTimeScope::allTime:
            return "all";
        case LeaderboardTimeScope::monthly:
            return "month";
        case LeaderboardTimeScope::weekly:
            return "week";
        case LeaderboardTimeScope::yearly:
            return "year";
        case LeaderboardTimeScope::today:
            return "today";
    }
    // This is reached only for a value outside the five enumerators, which maps to the all-time
    // text.
    return "all";
}

std::optional<LeaderboardTimeScope> timeScopeFromRawValue(std::string_view raw) {
    // Reverses rawValue by trying each listed scope, so a text round-trips for every scope in the
    // array.
    for (const auto scope : allLeaderboardTimeScopes) {
        if (rawValue(scope) == raw) return scope;
    }
    return std::nullopt;
}

std::string description(LeaderboardTimeScope scope) {
    switch (scope) {
        case LeaderboardTimeScope::allTime:
            return LocalizedStrings::leaderboard_timescope_all_time();
        case LeaderboardTimeScope::monthly:
            return LocalizedStrings::leaderboard_timescope_monthly();
        case LeaderboardTimeScope::weekly:
            return LocalizedStrings::leaderboard_timescope_weekly();
        case LeaderboardTimeScope::yearly:
            return LocalizedStrings::yearly();
        case LeaderboardTimeScope::today:
            return LocalizedStrings::leaderboard_timescope_today();
    }
    return {};
}

std::string_view rawValue(LeaderboardSegment segment) {
    // Anything but friends, including a value outside the enumerators, gives "global".
    return segment == LeaderboardSegment::friends ? "friends" : "global";
}

std::optional<LeaderboardSegment> segmentFromRawValue(std::string_view raw) {
    for (const auto segment : allLeaderboardSegments) {
        if (rawValue(segment) == raw) return segment;
    }
    return std::nullopt;
}

std::optional<FriendLeaderboardModel> FriendLeaderboardModel::parse(const std::optional<nlohmann::json>& data) {
    const auto object = objectInText(data);
    if (!object) return std::nullopt;
    FriendLeaderboardModel model;
    // Each JSON key is paired with the list it fills, so one loop reads all five periods; a period
    // that is missing or not an object leaves its list empty.
    const std::pair<const char*, std::vector<LeaderboardUserRecord>*> periods[] = {{"allTime", &model.allTime},
                                                                                   {"yearly", &model.yearly},
                                                                                   {"monthly", &model.monthly},
                                                                                   {"weekly", &model.weekly},
                                                                                   {"today", &model.today}};
    for (const auto& [key, list] : periods) {
        const auto found = object->find(key);
        if (found == object->end() || !found->is_object()) continue;
        // One oversized period rejects the whole reply, even when earlier periods were already
        // filled.
        if (found->size() > kMaxRecordsPerPeriod) return tooManyRecords();
        // Each member name is the player's display name and its value is the row; non-object
        // values are skipped.
        for (const auto& [name, entry] : found->items()) {
            if (!entry.is_object()) continue;
            LeaderboardUserRecord record;
            record.displayName = cloud::cleanDisplayName(name);
            const auto pushUps = entry.find("pushUps");
            // A missing or non-integer count reads as 0 and a missing id as the empty text. Every
            // friends row therefore has a present id, while uid may stay missing.
            record.pushUps = pushUps != entry.end() ? integerOf(*pushUps).value_or(0) : 0;
            record.id = textOf(entry, "id").value_or(std::string());
            record.uid = textOf(entry, "uid");
            list->push_back(std::move(record));
        }
        sortRecords(*list);
    }
    return model;
}

std::optional<GlobalLeaderboardModel> GlobalLeaderboardModel::parse(const std::optional<nlohmann::json>& data) {
    const auto object = objectInText(data);
    if (!object) return std::nullopt;
    GlobalLeaderboardModel model;
    // lastId is read even when scores are missing, so a page may bring a cursor and no scores.
    model.lastId = textOf(*object, "lastId");
    const auto scores = object->find("scores");
    if (scores != object->end() && scores->is_array()) {
        if (scores->size() > kMaxScoresPerPage) return tooManyRecords();
        for (const auto& entry : *scores) {
            if (!entry.is_object()) continue;
            const auto name = textOf(entry, "displayName");
            const auto pushUps = entry.find("pushUps");
            const auto count = pushUps != entry.end() ? integerOf(*pushUps) : std::nullopt;
            // Unlike friends rows, a score that lacks a name or an integer count is dropped, not
            // defaulted.
            if (!name || !count) continue;
            model.scores.push_back({cloud::cleanDisplayName(*name), *count, textOf(entry, "id"), textOf(entry, "uid")});
        }
    }
    sortRecords(model.scores);
    return model;
}

std::string GlobalLeaderboardRequest::jsonText() const {
    nlohmann::json object = {{"startAfterId", startAfterId}, {"scope", rawValue(scope)}, {"size", size}};
    // Compact output; with the replace handler, text that is not valid UTF-8 gets replacement
    // characters instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string serverSaveWorkoutDataText(const std::vector<ServerSaveWorkout>& workouts) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& workout : workouts) {
        list.push_back({{"timestamp", WireDateFormat::string(workout.timestamp)}, {"pushUps", workout.pushUps}});
    }
    return nlohmann::json{{"workouts", std::move(list)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<core::Date>> savedWorkoutDates(const std::optional<nlohmann::json>& data) {
    if (!data || !data->is_object()) return std::nullopt;
    const auto saved = data->find("workoutsSaved");
    if (saved == data->end() || !saved->is_array()) return std::nullopt;
    // Any non-text entry fails the whole list, while a text that does not read as a wire date is
    // only dropped: ["bad", 5] gives none and ["bad"] gives an empty list.
    if (!std::all_of(saved->begin(), saved->end(), [](const auto& item) { return item.is_string(); })) {
        return std::nullopt;
    }
    std::vector<core::Date> dates;
    for (const auto& item : *saved) {
        if (const auto date = WireDateFormat::date(item.get<std::string>())) dates.push_back(*date);
    }
    return dates;
}

core::Result<BackupResponse> BackupResponse::parse(const std::optional<nlohmann::json>& data) {
    if (!data || !data->is_string()) return backupError("The backup reply holds no text");
    const nlohmann::json parsed = nlohmann::json::parse(data->get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) return backupError("The backup reply is not JSON");
    if (!parsed.is_object()) return backupError("The backup reply is not an object");
    const auto list = parsed.find("workouts");
    if (list == parsed.end() || !list->is_array()) return backupError("The backup reply has no list of workouts");
    BackupResponse response;
    for (std::size_t index = 0; index < list->size(); ++index) {
        const nlohmann::json& item = (*list)[index];
        if (!item.is_object()) return backupError("A backup item is not an object");
        const auto dateText = textOf(item, "date");
        const auto pushUpsValue = item.find("pushUps");
        const auto pushUps = pushUpsValue != item.end() ? integerOf(*pushUpsValue) : std::nullopt;
        // A missing date text or count fails the whole reply, while a present but unreadable date
        // only skips the item.
        if (!dateText || !pushUps) return backupError("A backup item lacks its date or push-ups");
        const auto date = WireDateFormat::date(*dateText);
        // The checks run in this order and list only the first reason. An item with an unreadable
        // date and 0 push-ups is skipped as unreadableDate, 10000 is kept, and 10001 is tooMany.
        if (!date) {
            response.skipped.push_back({index, Skip::unreadableDate});
        } else if (*pushUps < 1) {
            response.skipped.push_back({index, Skip::fewerThanOne});
        } else if (*pushUps > kMaximumPushUps) {
            response.skipped.push_back({index, Skip::tooMany});
        } else {
            response.workouts.push_back({*date, *pushUps});
        }
    }
    return response;
}

}  // namespace social
