/*
 * Builds the record of one workout on a day page: its times and dates, push-up total, duration,
 * title, which charts apply, one row per set and the aggregate tiles. make reads store objects and
 * so runs on the store queue. load wraps make in performAndWait: it looks for the workout whose
 * start equals the given date among that day's workouts and numbers it by its place in that list.
 * Chart and tile figures come from their own make functions.
 */
#include "history/DayWorkoutViewModel.h"

#include <algorithm>
#include <cmath>

#include "core/MeasurementSystem.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

namespace {

const core::DurationUnits kHoursMinutesSeconds{core::DurationUnit::hour, core::DurationUnit::minute,
                                               core::DurationUnit::second};

std::string formatted(core::Date date, const char* pattern) { return appFormatter().string(date, pattern); }

}  // namespace

std::string DayWorkoutViewModel::timeRangeString(core::Date start, core::Date end) {
    return formatted(start, "h:mm a") + " - " + formatted(end, "h:mm a");
}

std::string DayWorkoutViewModel::workoutTypeTitle(const std::optional<std::string>& rawType) {
    const auto type = rawType ? workoutTypeFromRawValue(*rawType) : std::nullopt;
    // A missing or unrecognised raw type reads as open goal.
    if (!type) return LocalizedStrings::workout_type_open_goal();
    switch (*type) {
        case WorkoutType::openGoal:
            return LocalizedStrings::workout_type_open_goal();
        case WorkoutType::manualEntry:
        case WorkoutType::developerOverride:
            return LocalizedStrings::workout_type_manual_entry();
        case WorkoutType::serverRestoredBackup:
            return LocalizedStrings::workout_type_server_restore();
    }
    // Reached only when the enum holds a value outside its named cases.
    return LocalizedStrings::workout_type_open_goal();
}

std::string DayWorkoutViewModel::durationText(const PushUpSet& set) {
    std::optional<core::Date> earliest;
    std::optional<core::Date> latest;
    bool any = false;
    for (PushUp* pushUp : set.pushUps()) {
        const auto stamp = pushUp->timeStamp();
        // A push-up without a time stamp counts as the distant past, so it is the earliest: no duration.
        if (!stamp) return {};
        // The first stamped push-up sets both bounds and later ones widen them, so the stored
        // order does not matter.
        if (!any || *stamp < *earliest) earliest = stamp;
        if (!any || *stamp > *latest) latest = stamp;
        any = true;
    }
    // A set without push-ups has no duration text.
    if (!any) return {};
    return ::durationString(latest->secondsSince(*earliest), appCalendar(), kHoursMinutesSeconds);
}

DayWorkoutViewModel DayWorkoutViewModel::make(const Workout& workout, int number, const WorkoutContext& context,
                                              bool metric) {
    DayWorkoutViewModel model;
    const core::Date start = workout.start();
    // A workout without an end counts as ending at its start: a zero duration and a range such as
    // 9:00 AM - 9:00 AM.
    const core::Date end = workout.end().value_or(start);
    const auto rawType = workout.workoutType();
    // Only the literal raw type manualEntry turns off both charts. developerOverride keeps them
    // even though its title matches a manual entry.
    const bool manualEntry = rawType && *rawType == "manualEntry";

    model.locationString = {};
    context.addPushUpCount(workout, model.totalPushUps);
    model.dateTimeString = timeRangeString(start, end);
    model.fullDateWithoutDayString = formatted(start, "MMMM dd, yyyy");
    model.durationString = ::durationString(end.secondsSince(start), appCalendar(), kHoursMinutesSeconds);
    model.workoutName =
        LocalizedStrings::fill(LocalizedStrings::workout_number_template(), "{number}", static_cast<long long>(number));
    model.workoutType = workoutTypeTitle(rawType);
    model.dateString = formatted(start, "EEE, MMM dd");
    model.startDate = start;
    model.timeVsPushUpChartViewModel = WorkoutTimeVsPushUpViewModel::make(workout);
    model.hasTimeChart = !manualEntry;

    // Any push-up with a measured height makes the depth chart worth showing (a value that is not a number
    // counts as measured, like any other value but 0).
    bool measured = false;
    for (PushUpSet* set : workout.sets()) {
        for (PushUp* pushUp : set->pushUps()) {
            if (pushUp->highestPoint() != 0.0f) {
                measured = true;
                break;
            }
        }
        if (measured) break;
    }
    model.hasHeightChart = measured && !manualEntry;

    // Set rows: a stable sort by first push-up, a set without push-ups counting as the distant past.
    struct Keyed {
        core::Date start;
        PushUpSet* set;
    };
    std::vector<Keyed> keyed;
    for (PushUpSet* set : workout.sets()) {
        const bool empty = set->pushUps().empty();
        // A non-empty set without a start also sorts as the distant past. stable_sort keeps tied
        // sets in their stored order.
        keyed.push_back({empty ? core::Date::distantPast() : set->start().value_or(core::Date::distantPast()), set});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.start < b.start; });
    for (const Keyed& k : keyed) {
        // Each row holds the set's push-up count and its duration text.
        model.daySetViewModels.push_back({static_cast<int>(k.set->pushUps().size()), durationText(*k.set)});
    }

    model.dayAggregateViewModel = DayAggregateDataViewModel::make(workout, context);
    model.peakTroughVsPushUpChartViewModel = WorkoutPeakTroughVsPushUpViewModel::make(workout, metric);
    return model;
}

std::optional<DayWorkoutViewModel> DayWorkoutViewModel::load(WorkoutContext& context, core::Date start) {
    const bool metric = core::usesMetricSystem();
    std::optional<DayWorkoutViewModel> model;
    context.context().performAndWait([&] {
        std::vector<WorkoutContext::WorkoutPtr> day;
        context.collectWorkoutsInPeriod(day, start, PeriodComponent::day);
        for (std::size_t i = 0; i < day.size(); ++i) {
            // Only an exact start match counts. When none matches, model stays empty.
            if (day[i]->start() == start) {
                model = make(*day[i], static_cast<int>(i) + 1, context, metric);
                // This return leaves only the block, so the first match wins and its number is its
                // index plus one.
                return;
            }
        }
    });
    return model;
}
