/*
 * Assembles what a day page shows. loadDayPage reads the day's push-up count and workouts in one
 * performAndWait on the store queue and turns the workouts into numbered records there. It then
 * builds the head from the count alone, outside the block. The other helpers are store-free
 * formatting and date arithmetic.
 */
#include "history/DayDetailModel.h"

#include "core/MeasurementSystem.h"
#include "model/PushUp.h"
#include "model/Workout.h"
#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"

namespace history {

DaySummaryValues daySummaryValues(core::Date day, int dayPushUps, core::Date now) {
    DaySummaryValues values;
    values.dayTitle = appFormatter().string(day, "EEEE, MMM dd, yyyy");
    values.dayPushUps = dayPushUps;
    // Zero push-ups fades the head only on days other than today. Today stays unfaded even when
    // empty.
    values.isFaded = dayPushUps == 0 && !appCalendar().isDateInSameDay(day, now);
    return values;
}

std::vector<DayWorkoutViewModel> makeViewModels(const std::vector<std::shared_ptr<Workout>>& workouts,
                                                const WorkoutContext& context, bool metric) {
    std::vector<DayWorkoutViewModel> models;
    models.reserve(workouts.size());
    int number = 0;
    // number is incremented first, so the first workout is 1.
    for (const auto& workout : workouts)
        models.push_back(DayWorkoutViewModel::make(*workout, ++number, context, metric));
    return models;
}

DayPageValues loadDayPage(WorkoutContext& context, core::Date day, core::Date now) {
    const bool metric = core::usesMetricSystem();
    int count = 0;
    DayPageValues values;
    // performAndWait returns only after the block has run, so count and the records are filled in
    // before the summary is built below.
    context.context().performAndWait([&] {
        std::vector<WorkoutContext::PushUpPtr> pushUps;
        context.collectPushUpsInPeriod(day, PeriodComponent::day, pushUps);
        count = static_cast<int>(pushUps.size());
        std::vector<WorkoutContext::WorkoutPtr> workouts;
        context.collectWorkoutsInPeriod(workouts, day, PeriodComponent::day);
        values.workouts = makeViewModels(workouts, context, metric);
    });
    values.summary = daySummaryValues(day, count, now);
    return values;
}

core::Date dayAtTimeOf(core::Date day, core::Date now) {
    const core::Calendar& calendar = appCalendar();
    const core::DateComponents time = calendar.components(now);
    const core::DateComponents date = calendar.components(day);
    // This combines the day's year, month and day with now's hour, minute and second. For example,
    // 3 May and a now of 14:25:10 give 3 May at 14:25:10.
    const auto made = calendar.date(core::DateComponents{.year = date.year,
                                                         .month = date.month,
                                                         .day = date.day,
                                                         .hour = time.hour,
                                                         .minute = time.minute,
                                                         .second = time.second});
    return made ? *made : day;
}

}  // namespace history
