#include "WatchSummaryInfo.h"

#include <nlohmann/json.hpp>

std::string WatchSummaryInfo::encode() const {
    nlohmann::ordered_json json;
    json["workoutNumber"] = workoutNumber;
    json["pushUps"] = pushUps;
    json["calories"] = calories;
    json["bestPushUps"] = bestPushUps;
    json["startDate"] = startDate.secondsSince2001();
    json["setCount"] = setCount;
    return json.dump();
}
