/*
 * Computes the calendar screens' rules from plain dates and counts. These cover the stored data
 * option, the grid's month span, each day cell's look, month label placement, weekday header
 * order, the week strip's next day, and the scroll offset after rows change height. Every date
 * function takes its calendar as an argument, so results follow that calendar's days and first
 * weekday. Only dayValues reads the store, by handing the days to WorkoutContext::dailyValues.
 */
#include "history/CalendarModel.h"

#include <algorithm>

#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

namespace history {

std::string rawValue(CalendarDataOption option) {
    // These strings are what gets stored. Any other stored text reads back as the totals.
    return option == CalendarDataOption::highestReps ? "Highest Reps" : "Total Reps";
}

CalendarDataOption calendarDataOption(const std::optional<std::string>& stored) {
    if (stored && *stored == rawValue(CalendarDataOption::highestReps)) return CalendarDataOption::highestReps;
    return CalendarDataOption::totalReps;
}

std::string localizedTitle(CalendarDataOption option) {
    return option == CalendarDataOption::highestReps ? LocalizedStrings::calendar_data_option_highest_reps()
                                                     : LocalizedStrings::calendar_data_option_total_reps();
}

MonthRange monthRange(core::Date firstMonth, core::Date now, const core::Calendar& calendar) {
    // Taking the earlier of the two keeps the span valid when the first activity's month lies
    // after now.
    const core::Date base = std::min(firstMonth, now);
    const auto monthBefore = calendar.dateByAdding(core::DateComponents{.month = -1}, base);
    MonthRange range;
    // For example, a base of 10 March starts the span on 1 February. If the calendar cannot step
    // back a month, the span starts at the first of base's own month.
    range.start = startOfMonth(monthBefore.value_or(base), calendar);
    // The end is the current month's last day plus 21 days, for example 30 April gives 21 May. If
    // the addition fails, it falls back to the month's last day.
    const auto end = calendar.dateByAdding(core::DateComponents{.day = 21}, endOfMonth(now, calendar));
    range.end = end.value_or(endOfMonth(now, calendar));
    return range;
}

core::Date historyStartMonth(std::optional<core::Date> firstWorkout, core::Date userStart,
                             const core::Calendar& calendar) {
    return startOfMonth(firstWorkout.value_or(userStart), calendar);
}

DayCellAppearance dayCellAppearance(core::Date date, bool inMonth, int count, core::Date now,
                                    const core::Calendar& calendar) {
    DayCellAppearance appearance;
    appearance.hidden = !inMonth;
    const bool today = calendar.isDateInSameDay(date, now);
    appearance.highlightsToday = today;
    // Future days and days with a zero count are dimmed. Today is the exception and stays at full
    // alpha even with no push-ups.
    if (date.secondsSince1970() > now.secondsSince1970() || count == 0) {
        appearance.alpha = today ? 1.0 : kDimmedAlpha;
    }
    const auto day = calendar.components(date).day;
    // A calendar that gives no day component leaves the number blank.
    appearance.dayNumber = day ? std::to_string(*day) : std::string();
    appearance.countText = std::to_string(count);
    appearance.accessibilityLabel = LocalizedStrings::pushUpCount(count);
    return appearance;
}

double monthLabelCentreOffset(double width, int weekdayPosition) {
    const double column = width / 7;
    // With width 350 each column is 50 wide. Position 1 gives 25 + (0 - 175) = -150, the first
    // column's centre left of the middle. Position 4 gives 25 + 150 - 175 = 0.
    return column * 0.5 + (column * (weekdayPosition - 1) - width * 0.5);
}

std::vector<std::string> weekdayLetters(const core::Calendar& calendar) {
    const std::vector<std::string> symbols = calendar.veryShortWeekdaySymbols();
    std::vector<std::string> letters;
    if (symbols.empty()) return letters;
    const int count = static_cast<int>(symbols.size());
    const int first = calendar.firstWeekday();
    // Rotates the symbols so the first weekday leads. With seven symbols starting on Sunday and
    // firstWeekday 2, i = 0 picks index 1 and i = 6 wraps around to index 0.
    for (int i = 0; i < count; ++i) letters.push_back(symbols[static_cast<std::size_t>((i + first - 1) % count)]);
    return letters;
}

std::optional<core::Date> weekStripSelection(const std::vector<core::Date>& visible, core::Date current,
                                             core::Date start, core::Date now, const core::Calendar& calendar) {
    const auto weekBefore = calendar.dateByAdding(core::DateComponents{.day = -7}, current);
    const auto weekAfter = calendar.dateByAdding(core::DateComponents{.day = 7}, current);
    std::optional<core::Date> found;
    // The first visible date on the same day as either neighbour wins, so the row's order decides
    // when both are present.
    for (core::Date date : visible) {
        if ((weekBefore && calendar.isDateInSameDay(date, *weekBefore)) ||
            (weekAfter && calendar.isDateInSameDay(date, *weekAfter))) {
            found = date;
            break;
        }
    }
    if (!found) return std::nullopt;
    // A found day at or before start becomes the first of start's month. A day at or after now
    // becomes now itself, including its time of day.
    if (*found <= start) return startOfMonth(start, calendar);
    if (*found >= now) return now;
    return found;
}

std::vector<int> dayValues(const WorkoutContext& workouts, const std::vector<core::Date>& days,
                           CalendarDataOption option) {
    return workouts.dailyValues(days, option == CalendarDataOption::highestReps);
}

double offsetAfterRowHeightChange(const std::vector<int>& rowsPerSection, double topInset, double headerHeight,
                                  double spacing, double oldRowHeight, double newRowHeight, double offset) {
    // A pitch is one row plus its spacing, and each section is one header followed by its rows.
    const double oldPitch = oldRowHeight + spacing;
    const double newPitch = newRowHeight + spacing;
    double oldTop = topInset;
    double newTop = topInset;
    for (const int rows : rowsPerSection) {
        const double oldLength = headerHeight + rows * oldPitch;
        // This is the section holding offset. Inside the header the distance is kept, while inside
        // the rows the distance past the header is scaled by newPitch / oldPitch. For example,
        // with inset 0, header 40, old pitch 50, new pitch 60 and offset 140: into = 140, giving
        // 40 + 100 / 50 * 60 = 160.
        if (offset < oldTop + oldLength) {
            const double into = offset - oldTop;
            // An offset inside the top inset gives a negative into and comes back unchanged. A
            // non-positive old pitch is never divided by; the distance is then kept.
            if (into <= headerHeight || oldPitch <= 0) return newTop + into;
            return newTop + headerHeight + (into - headerHeight) / oldPitch * newPitch;
        }
        oldTop += oldLength;
        newTop += headerHeight + rows * newPitch;
    }
    // Past the last month (the space under it): the same distance past it.
    return newTop + (offset - oldTop);
}

}  // namespace history
