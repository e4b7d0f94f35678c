#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "intents/Intent.h"

namespace intents {

// The assistant's start-workout request: the workout's name and goal as the person said them. Archived as
// {"class": "StartStartcueIntent", "identifier": ..., "workoutName": TEXT or null, "goalValue": NUMBER or null}.
class StartStartcueIntent : public Intent {
public:
    static constexpr const char* archiveClassName = "StartStartcueIntent";

    StartStartcueIntent() = default;
    StartStartcueIntent(std::optional<std::string> workoutName, std::optional<double> goalValue)
        : workoutName_(std::move(workoutName)), goalValue_(goalValue) {}

    std::string className() const override { return archiveClassName; }
    const std::optional<std::string>& workoutName() const { return workoutName_; }
    const std::optional<double>& goalValue() const { return goalValue_; }

protected:
    void encodeParameters(nlohmann::json& archive) const override;

private:
    std::optional<std::string> workoutName_;
    std::optional<double> goalValue_;
};

// The codes of the answer to a start-workout request; raw values as the assistant defines them.
enum class StartStartcueIntentResponseCode {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    failure = 3,
    failureRequiringAppLaunch = 4,
    failureOngoingWorkout = 5,
    failureNoMatchingWorkout = 6,
    success = 7,
    handleInApp = 8,
};

class StartStartcueIntentResponse : public IntentResponse {
public:
    static constexpr const char* archiveClassName = "StartStartcueIntentResponse";

    StartStartcueIntentResponse(StartStartcueIntentResponseCode code, std::shared_ptr<UserActivity> userActivity);

    std::string className() const override { return archiveClassName; }
    StartStartcueIntentResponseCode code() const { return code_; }

    std::optional<nlohmann::json> valueForKey(const std::string& key) const override;
    bool setValueForKey(const std::string& key, const nlohmann::json& value) override;

protected:
    void encodeFields(nlohmann::json& archive) const override;

private:
    StartStartcueIntentResponseCode code_;
};

// What an assistant plug-in's handler of start-workout requests does: answers each request once, through the
// completion.
class StartStartcueIntentHandling {
public:
    virtual ~StartStartcueIntentHandling() = default;
    virtual void handleStartWorkout(const StartStartcueIntent& intent,
                                    std::function<void(std::shared_ptr<StartStartcueIntentResponse>)> completion) = 0;
};

}  // namespace intents
