#pragma once

#include <functional>

#include "dispatch/Queue.h"

class Preferences;
class WorkoutContext;

// Today's progress towards the daily goal, as the start and workout screens show it.
class GoalHelpers {
public:
    // Calls `completion(progress, goal)` on `queue`, always asynchronously. With the daily goal off or below 1
    // it reports (1, 1): a full ring and nothing to celebrate. Otherwise it totals today's push-ups (the stored
    // workouts of the current calendar day plus the running workout) on the store's context.
    static void todayProgress(dispatch::QueuePtr queue, std::function<void(int progress, int goal)> completion);
    static void todayProgress(dispatch::QueuePtr queue, std::function<void(int progress, int goal)> completion,
                              WorkoutContext& context, Preferences& preferences);
};
