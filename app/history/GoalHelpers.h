#pragma once

#include <functional>
#include <map>
#include <optional>

#include "dispatch/Queue.h"
#include "model/Preferences.h"

class WorkoutContext;

// The goal settings as the workout screens read them, and today's progress towards the daily goal.
class GoalHelpers {
public:
    GoalHelpers() = delete;

    // Posted on the default notification centre on the main thread when the goals screen goes: the goals may
    // have changed, and a screen that stayed in view beneath it shows them anew.
    static constexpr const char* goalsDidChange = "goalsDidChange";

    // Flag key -> value key of the four goals (daily, weekly, monthly, yearly).
    static const std::map<Preferences::PreferenceType, Preferences::PreferenceType>& goalKeys();

    // The goal named by its flag key: nothing when the flag is off or the stored value is below 1. Any key but
    // the four flags is a programming error. Reads the standard settings; any thread.
    static std::optional<int> goalValue(Preferences::PreferenceType flag);
    static std::optional<int> goalValue(Preferences::PreferenceType flag, const Preferences& preferences);

    // Today's push-ups towards the daily goal: (today's stored push-ups + the running workout's, daily goal),
    // or (1, 1) without a daily goal. Returns at once; the completion runs exactly once, later, on `queue`.
    // The running workout counts whole, whatever day it started; finished ones when they started today.
    using Completion = std::function<void(int progress, int goal)>;
    static void todayProgress(dispatch::QueuePtr queue, Completion completion);
    static void todayProgress(dispatch::QueuePtr queue, Completion completion, WorkoutContext& context,
                              const Preferences& preferences);
};
