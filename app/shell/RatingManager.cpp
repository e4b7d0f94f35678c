/*
 * Asks for a review once the lifetime push-up total reaches a minimum, then stores the date of
 * asking. A stored value under that key stops later requests.
 */
#include "shell/RatingManager.h"

#include "shell/ReviewPrompt.h"
#include "shell/WorkoutContext.h"

#include "core/Date.h"
#include "core/SettingsSuite.h"
#include "store/Context.h"

void RatingManager::requestReviewIfNeeded() {
    requestReviewIfNeeded(WorkoutContext::shared(), core::SettingsSuite::standard());
}

void RatingManager::requestReviewIfNeeded(WorkoutContext& workouts, core::SettingsSuite& standard) {
    int total = 0;
    // The total is filled inside performAndWait on the store's context, so it is ready before the
    // check.
    workouts.context().performAndWait([&] { workouts.addLifetimePushUps(total); });
    const std::string key(kPromptDateKey);
    if (total < kMinimumLifetimePushUps || standard.value(key)) return;
    ReviewPrompt::shared()->requestReview();
    standard.setValue(key, {{"@type", "date"}, {"secondsSince2001", core::Date::now().secondsSince2001()}});
}
