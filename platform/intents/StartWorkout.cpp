/*
 * Encodes the start-workout intent's parameters and the response's code, and gives key-value
 * access to that code.
 */
#include "intents/StartWorkout.h"

#include "intents/UserActivity.h"

namespace intents {

void StartStartcueIntent::encodeParameters(nlohmann::json& archive) const {
    // Absent values are written as null, so both keys are always present in the archive.
    archive["workoutName"] = workoutName_ ? nlohmann::json(*workoutName_) : nlohmann::json(nullptr);
    archive["goalValue"] = goalValue_ ? nlohmann::json(*goalValue_) : nlohmann::json(nullptr);
}

StartStartcueIntentResponse::StartStartcueIntentResponse(StartStartcueIntentResponseCode code,
                                                         std::shared_ptr<UserActivity> userActivity)
    : code_(code) {
    setUserActivity(std::move(userActivity));
}

std::optional<nlohmann::json> StartStartcueIntentResponse::valueForKey(const std::string& key) const {
    if (key != "code") return std::nullopt;
    return static_cast<int>(code_);
}

bool StartStartcueIntentResponse::setValueForKey(const std::string& key, const nlohmann::json& value) {
    if (key != "code" || !value.is_number_integer()) return false;
    const auto raw = value.get<long long>();
    // The values 0 to 8 are exactly the enum's raw values. A value such as 9 or -1 is refused, and
    // code_ is left unchanged.
    if (raw < 0 || raw > 8) return false;
    code_ = static_cast<StartStartcueIntentResponseCode>(raw);
    return true;
}

void StartStartcueIntentResponse::encodeFields(nlohmann::json& archive) const {
    archive["code"] = static_cast<int>(code_);
}

}  // namespace intents
