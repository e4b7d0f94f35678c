#pragma once

#include <optional>
#include <string>

#include "model/ColorTheme.h"

class Workout;
class WorkoutContext;

// One figure of a workout's aggregate tiles.
struct DayDataItem {
    std::string title;
    std::string stat;
    RGBAColor statColor;
    std::optional<std::string> infoTitle;
    std::optional<std::string> infoText;
    bool operator==(const DayDataItem&) const = default;
};

// The figures under a workout's summary: calories and push-ups per minute, sets and the highest set, and the
// day's progress towards the daily goal stored with the workout (absent when no goal tile is shown).
struct DayAggregateDataViewModel {
    DayDataItem calorieDayItem;
    DayDataItem pushUpsPerMinute;
    DayDataItem numberOfSets;
    DayDataItem highestRepDayItem;
    std::optional<DayDataItem> goals;

    // The figure colours.
    static constexpr RGBAColor kPushUpsPerMinuteColor{236, 183, 0, 255};
    static constexpr RGBAColor kSetsColor{0, 94, 220, 255};
    static constexpr RGBAColor kGoalColor{52, 199, 89, 255};

    // Computes every figure of `workout`; the goal's day total counts every listed workout started on the same
    // calendar day. Reads store objects: runs on the store context's queue.
    static DayAggregateDataViewModel make(const Workout& workout, const WorkoutContext& context);
    // Push-ups per minute inside the sets: each set with time-stamped first and last push-ups adds its count and
    // its span; rests and gaps between sets do not count. 0 when no time was counted. Store queue.
    static double pushUpsPerMinuteValue(const Workout& workout);
    bool operator==(const DayAggregateDataViewModel&) const = default;
};
