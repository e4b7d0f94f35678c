#include "workout/SummaryPrompts.h"

#include "core/Analytics.h"
#include "core/SettingsSuite.h"
#include "dispatch/Queue.h"
#include "model/Workout.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/HealthWorkoutSamples.h"
#include "ports/SiriAuthorization.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

namespace {

// The health write, holding only what it uses: the answer may come after the summary has gone.
void writeToHealth(WorkoutContext* workouts, core::Analytics* analytics,
                   std::weak_ptr<HealthKitWorkoutManager> healthWorkouts, core::Date summarised,
                   const std::optional<core::Error>& error) {
    if (error) {
        analytics->logEvent("healthKitError", {{"error", error->localizedDescription}});
        return;
    }
    // The summary appears inside the workout screen's main-queue turn that then hands the workout's end to the
    // store; a permission settled earlier can answer before that. Past that turn the end is queued, so the store
    // reads the last workout after it. Only the workout summarised is written.
    dispatch::Queue::main()->async([workouts, analytics, healthWorkouts, summarised] {
        workouts->context().perform([workouts, analytics, healthWorkouts, summarised] {
            const auto& last = workouts->lastWorkout();
            if (!last || last->start() != summarised) {
                analytics->logEvent("healthKitError", {{"error", "unknown HealthKit error"}});
                return;
            }
            const auto manager = healthWorkouts.lock();
            if (!manager) return;
            manager->save(HealthWorkoutSamples::from(*last), [analytics](bool, std::optional<core::Error> saveError) {
                if (saveError) {
                    analytics->logEvent("healthKitError", {{"error", saveError->localizedDescription}});
                }
            });
        });
    });
}

}  // namespace

SummaryPrompts::SummaryPrompts(Services services) : services_(std::move(services)) {}

SummaryPrompts::Prompt SummaryPrompts::next(bool hasPromptedHealthKit, bool hasPromptedSiriAuth) {
    if (!hasPromptedHealthKit) return Prompt::healthAuthorization;
    if (!hasPromptedSiriAuth) return Prompt::siriAuthorization;
    return Prompt::rating;
}

SummaryPrompts::Prompt SummaryPrompts::run(const SummaryViewModel& summarised) {
    core::SettingsSuite& standard = services_.standard;
    const Prompt prompt = next(standard.boolValue(hasPromptedHealthKitKey), standard.boolValue(hasPromptedSiriAuthKey));
    switch (prompt) {
        case Prompt::healthAuthorization: {
            WorkoutContext* workouts = &services_.workouts;
            core::Analytics* analytics = &services_.analytics;
            // Held weakly: an assistant may keep its completion, and one object may play both parts.
            std::weak_ptr<HealthKitWorkoutManager> healthWorkouts = services_.healthWorkouts;
            const core::Date start = summarised.startDate;
            services_.healthSetup->requestAuthorization(
                [workouts, analytics, healthWorkouts, start](bool, std::optional<core::Error> error) {
                    writeToHealth(workouts, analytics, healthWorkouts, start, error);
                });
            standard.setValue(hasPromptedHealthKitKey, true);
            break;
        }
        case Prompt::siriAuthorization:
            services_.siri->requestSiriAuthorization();
            standard.setValue(hasPromptedSiriAuthKey, true);
            break;
        case Prompt::rating:
            services_.requestReviewIfNeeded(summarised.startDate, summarised.pushUpCount);
            break;
    }
    return prompt;
}

void SummaryPrompts::healthAuthorizationAnswered(core::Date summarised, const std::optional<core::Error>& error) const {
    writeToHealth(&services_.workouts, &services_.analytics, services_.healthWorkouts, summarised, error);
}
