#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Date.h"
#include "core/Error.h"
#include "workout/SummaryViewModel.h"

class HealthKitSetupAssistant;
class HealthKitWorkoutManager;
class SiriAuthorization;
class WorkoutContext;
namespace core {
class Analytics;
class SettingsSuite;
}  // namespace core

// What the summary asks of the user each time it appears, once each in the app's life: the first summary asks
// for the health records' permission (then writes the workout just ended there), the second for the voice
// assistant's, and every later one lets the rating check ask for a review (after 51 lifetime push-ups, once).
// The flags live in the standard settings and are set when the prompt is made, before any answer.
class SummaryPrompts {
public:
    static constexpr const char* hasPromptedHealthKitKey = "hasPromptedHealthKit";
    static constexpr const char* hasPromptedSiriAuthKey = "hasPromptedSiriAuth";

    enum class Prompt { healthAuthorization, siriAuthorization, rating };

    // What the prompts work with; every member is required.
    struct Services {
        core::SettingsSuite& standard;
        WorkoutContext& workouts;
        core::Analytics& analytics;
        std::shared_ptr<HealthKitSetupAssistant> healthSetup;
        std::shared_ptr<HealthKitWorkoutManager> healthWorkouts;
        std::shared_ptr<SiriAuthorization> siri;
        // The rating check, counting the workout just ended (start, push-ups) once.
        std::function<void(core::Date start, int pushUps)> requestReviewIfNeeded;
    };

    explicit SummaryPrompts(Services services);

    // Which prompt a summary makes, from the two flags.
    static Prompt next(bool hasPromptedHealthKit, bool hasPromptedSiriAuth);

    // Makes the summary's prompt for the workout summarised and sets its flag; returns which one it was.
    Prompt run(const SummaryViewModel& summarised);

    // The health write after the permission's answer: on an error, "healthKitError" with its text; else the
    // last stored workout, when it is the one that started at `summarised`, goes to the health records (an
    // error of the write logged the same way); any other last workout is logged as an unknown error. The
    // store is read after the main queue's current turn, so a workout end queued in that turn comes first.
    // Needs nothing of this object, which may be gone by the time the answer comes.
    void healthAuthorizationAnswered(core::Date summarised, const std::optional<core::Error>& error) const;

private:
    Services services_;
};
