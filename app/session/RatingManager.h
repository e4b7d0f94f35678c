#pragma once

#include <optional>
#include <string_view>

#include "core/Date.h"

class WorkoutContext;
namespace core {
class SettingsSuite;
}

// Asks for an app-store review once in the app's life, after the user's 51st push-up.
class RatingManager {
public:
    // The standard settings key that remembers when the review was asked for.
    static constexpr std::string_view kPromptDateKey = "org.plimset.ratingPromptDate";
    static constexpr int kMinimumLifetimePushUps = 51;

    // Counts the lifetime push-ups (waiting on the store's context; never call it from that queue); with at
    // least 51 and no prompt date stored, asks `ReviewPrompt` for a review and stores the current date.
    static void requestReviewIfNeeded();
    // A workout that has just ended but whose end may not have reached the workout list yet (the summary asks
    // while the end is still queued): counted once, by its start, whether or not the list holds it.
    struct JustEnded {
        core::Date start;
        int pushUps = 0;
    };
    static void requestReviewIfNeeded(WorkoutContext& workouts, core::SettingsSuite& standard,
                                      std::optional<JustEnded> justEnded = std::nullopt);
};
