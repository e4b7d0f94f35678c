#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"

class WorkoutContext;
namespace core {
class SettingsSuite;
}

// The user's start date: the first launch (stored under "userStartingDate" in the standard settings), moved
// back in memory to the earliest stored push-up when that is older. Readable from any thread.
class User {
public:
    static constexpr const char* kStartDateKey = "userStartingDate";

    // The shared user over `WorkoutContext::shared()` and the standard settings, created on first use.
    static User& shared();

    // Loads the start date (storing now on the first launch) and asks the store for the earliest push-up.
    User(WorkoutContext& workouts, core::SettingsSuite& settings);

    core::Date startDate() const;
    // One date per day from the start date to the end of today, each with the start date's time of day.
    std::vector<core::Date> allDays() const;
    // The same from any start: start, start + 1 day, ... while not later than the end of the day of `now`. Stops
    // when the calendar cannot add a day.
    static std::vector<core::Date> allDays(core::Date start, core::Date now = core::Date::now(),
                                           const core::Calendar& calendar = appCalendarForUser());

    // The stored start date, or now (then stored) when none is stored or the value is not a date.
    static core::Date loadStartDate(core::SettingsSuite& settings);
    // Moves the start date back to `timeStamp` when that is earlier. The stored value never changes.
    void adoptEarliestPushUp(std::optional<core::Date> timeStamp);

private:
    static const core::Calendar& appCalendarForUser();
    struct State;
    std::shared_ptr<State> state_;
};
