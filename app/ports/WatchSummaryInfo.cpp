#include "WatchSummaryInfo.h"

#include <cmath>
#include <nlohmann/json.hpp>

std::string WatchSummaryInfo::encode() const {
    nlohmann::ordered_json json;
    json["workoutNumber"] = workoutNumber;
    json["pushUps"] = pushUps;
    json["calories"] = calories;
    json["bestPushUps"] = bestPushUps;
    // A whole number of seconds is written without a fraction ("60", not "60.0"), as the watch's decoder
    // writes it itself.
    const double start = startDate.secondsSince2001();
    if (std::trunc(start) == start && std::abs(start) < 9.0e15) {
        json["startDate"] = static_cast<long long>(start);
    } else {
        json["startDate"] = start;
    }
    json["setCount"] = setCount;
    return json.dump();
}
