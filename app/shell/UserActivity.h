#pragma once

#include <memory>
#include <string>
#include <vector>

#include "intents/UserActivity.h"
#include "ports/SiriAuthorization.h"

// Builds the user activity that starts a push-up workout: the workout screen makes it current while a workout
// runs, so the assistant learns it and may suggest it; handed back, it starts a workout.
class UserActivity {
public:
    // The maker's prefix followed by ".openWorkoutActivity".
    static constexpr const char* defaultOpenGoalWorkoutActivityType = "org.plimset.openWorkoutActivity";
    // The thumbnail: the theme's app icon as a square of this side, corners rounded at side / 5.7.
    static constexpr double thumbnailSide = 180;
    static constexpr double thumbnailCornerRadius = thumbnailSide / 5.7;

    explicit UserActivity(std::string activityType = defaultOpenGoalWorkoutActivityType)
        : openGoalWorkoutActivityType(std::move(activityType)) {}

    const std::string openGoalWorkoutActivityType;

    // A new activity: persistent identifier the type, eligible for prediction and search, the invocation
    // phrase, the title and searchable content (description; the current theme's icon as the thumbnail when
    // it has one). Any thread.
    std::shared_ptr<intents::UserActivity> makeOpenGoalWorkoutActivity() const;
};

// Asks for the assistant's permission and teaches it the words of a push-up workout. Main thread.
class StartcueHandler {
public:
    // The workout-activity words, in this order.
    static const std::vector<std::string>& vocabulary();
    static void requestSiriAuthorization();
    // The handler the summary screen reaches through `SiriAuthorization::shared()`; the program installs it.
    static std::shared_ptr<SiriAuthorization> asSiriAuthorization();
};
