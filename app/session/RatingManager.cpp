/*
 * Asks for an app-store review once, when the lifetime push-up count reaches the threshold; a
 * stored prompt date keeps it from being asked again.
 */
#include "session/RatingManager.h"

#include <algorithm>

#include "core/Date.h"
#include "core/SettingsSuite.h"
#include "model/Workout.h"
#include "ports/ReviewPrompt.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

void RatingManager::requestReviewIfNeeded() {
    requestReviewIfNeeded(WorkoutContext::shared(), core::SettingsSuite::standard());
}

void RatingManager::requestReviewIfNeeded(WorkoutContext& workouts, core::SettingsSuite& standard,
                                          std::optional<JustEnded> justEnded) {
    int total = 0;
    workouts.context().performAndWait([&] {
        workouts.addLifetimePushUps(total);
        if (!justEnded) return;
        const auto& list = workouts.workouts();
        // The just-ended workout is matched by its start. If the list already holds it, it was
        // counted by `addLifetimePushUps`; otherwise its push-ups are added here. Example: 48
        // listed plus 5 unlisted gives 53, which is at least 51, so the review is asked for.
        const bool listed =
            std::any_of(list.begin(), list.end(), [&](const auto& w) { return w->start() == justEnded->start; });
        if (!listed) total += justEnded->pushUps;
    });
    const std::string key(kPromptDateKey);
    // Any value under the key, even one that is not a date, counts as an earlier prompt.
    if (total < kMinimumLifetimePushUps || standard.value(key)) return;
    ReviewPrompt::shared()->requestReview();
    standard.setValue(key, {{"@type", "date"}, {"secondsSince2001", core::Date::now().secondsSince2001()}});
}
