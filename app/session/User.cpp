/*
 * Keeps the user's start date in a mutex-guarded `State` that is shared with an asynchronous store
 * query. The constructor loads the stored date, or stores now on first launch, and then asks for
 * the earliest push-up. The answer can only move the date earlier, and only in memory. `allDays`
 * lists one date per day from the start to the end of today.
 */
#include "session/User.h"

#include <cmath>
#include <mutex>

#include "core/SettingsSuite.h"
#include "model/PushUp.h"
#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"

namespace {

// A date in the settings: tagged, so that it stays distinguishable from a plain number.
nlohmann::json encodedDate(core::Date date) {
    return {{"@type", "date"}, {"secondsSince2001", date.secondsSince2001()}};
}

// Anything other than an object tagged "date" with a finite number yields no date. `loadStartDate`
// then overwrites it with now.
std::optional<core::Date> decodedDate(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_object()) return std::nullopt;
    const auto type = value->find("@type");
    const auto seconds = value->find("secondsSince2001");
    if (type == value->end() || *type != "date" || seconds == value->end() || !seconds->is_number()) {
        return std::nullopt;
    }
    const double s = seconds->get<double>();
    if (!std::isfinite(s)) return std::nullopt;
    return core::Date::fromSecondsSince2001(s);
}

}  // namespace

struct User::State {
    mutable std::mutex mutex;
    core::Date startDate;
};

const core::Calendar& User::appCalendarForUser() { return appCalendar(); }

User& User::shared() {
    // The instance is deliberately never destroyed, so callbacks that run late still find it.
    static User* instance = new User(WorkoutContext::shared(), core::SettingsSuite::standard());
    return *instance;
}

// The stored date is loaded before the fetch is queued, so the callback always compares against
// it. The callback holds `State` by shared pointer, so it can outlive this object.
User::User(WorkoutContext& workouts, core::SettingsSuite& settings) : state_(std::make_shared<State>()) {
    state_->startDate = loadStartDate(settings);
    // The answer comes on the store's queue; the state outlives this object if need be.
    workouts.fetchEarliestPushUp([state = state_](const WorkoutContext::PushUpPtr& pushUp) {
        if (!pushUp) return;
        const auto timeStamp = pushUp->timeStamp();
        std::lock_guard lock(state->mutex);
        // Only a strictly earlier time stamp moves the date. Running later or twice changes
        // nothing more.
        if (timeStamp && *timeStamp < state->startDate) state->startDate = *timeStamp;
    });
}

core::Date User::loadStartDate(core::SettingsSuite& settings) {
    if (const auto stored = decodedDate(settings.value(kStartDateKey))) return *stored;
    const core::Date now = core::Date::now();
    settings.setValue(kStartDateKey, encodedDate(now));
    return now;
}

void User::adoptEarliestPushUp(std::optional<core::Date> timeStamp) {
    std::lock_guard lock(state_->mutex);
    if (timeStamp && *timeStamp < state_->startDate) state_->startDate = *timeStamp;
}

core::Date User::startDate() const {
    std::lock_guard lock(state_->mutex);
    return state_->startDate;
}

std::vector<core::Date> User::allDays() const { return allDays(startDate()); }

std::vector<core::Date> User::allDays(core::Date start, core::Date now, const core::Calendar& calendar) {
    std::vector<core::Date> days;
    const core::Date end = endOfDay(now, calendar);
    core::DateComponents oneDay;
    oneDay.day = 1;
    // Example: a start of Monday 09:00 with `now` on Wednesday at 14:00 gives Monday, Tuesday and
    // Wednesday at 09:00. A start after the end of today gives an empty list.
    for (core::Date current = start; current <= end;) {
        days.push_back(current);
        const std::optional<core::Date> next = calendar.dateByAdding(oneDay, current);
        // A calendar that cannot add the day (or does not move forward) ends the list.
        if (!next || !(*next > current)) break;
        current = *next;
    }
    return days;
}
