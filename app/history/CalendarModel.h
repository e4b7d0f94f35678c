#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"

class WorkoutContext;

// The calendar screens' decisions, without widgets: which months the grid shows, what a day cell shows and how,
// where a month's label sits, which day the week strip moves to, and the day values read from the store.
namespace history {

// What each day of the month grid counts. The raw values are stored under "calDataOptionK".
enum class CalendarDataOption { totalReps, highestReps };

inline constexpr const char* kCalendarDataOptionKey = "calDataOptionK";
inline constexpr CalendarDataOption kCalendarDataOptions[] = {CalendarDataOption::totalReps,
                                                              CalendarDataOption::highestReps};

std::string rawValue(CalendarDataOption option);
// The stored text as an option: a missing key or any other text counts the totals.
CalendarDataOption calendarDataOption(const std::optional<std::string>& stored);
// The option's title from the string catalogue.
std::string localizedTitle(CalendarDataOption option);

// The month grid's span: from the first day of the month before the earlier of `firstMonth` (the month of the
// first activity) and now, to three weeks past the last day of the current month.
struct MonthRange {
    core::Date start;
    core::Date end;
};
MonthRange monthRange(core::Date firstMonth, core::Date now, const core::Calendar& calendar);

// The first month of the history: the month of the first workout, else of the user's start date.
core::Date historyStartMonth(std::optional<core::Date> firstWorkout, core::Date userStart,
                             const core::Calendar& calendar);

// How a day cell shows its day.
struct DayCellAppearance {
    bool hidden = false;           // a leading day of the previous month, or any day outside the section
    double alpha = 1.0;            // of everything but the counter
    bool highlightsToday = false;  // the day number in the theme colour (else white)
    std::string dayNumber;         // the day of the month, no padding
    std::string countText;         // the count, plain digits
    std::string accessibilityLabel;
};
inline constexpr double kDimmedAlpha = 0.15;
DayCellAppearance dayCellAppearance(core::Date date, bool inMonth, int count, core::Date now,
                                    const core::Calendar& calendar);

// The horizontal centre of a month label over column `weekdayPosition` (1...7) of seven equal columns across
// `width`, measured from the centre of `width`.
double monthLabelCentreOffset(double width, int weekdayPosition);

// The weekday letters in grid order: the calendar's very short symbols starting with its first weekday.
std::vector<std::string> weekdayLetters(const core::Calendar& calendar);

// The day the week strip moves to after it came to rest on `visible` (the dates of its row, in order), the
// day in view being `current`: the same weekday one week earlier or later, clamped to today for a day not yet
// come and to the first day of the start month for a day at or before `start`. None when the row holds
// neither neighbour (the strip rests where it was told to go).
std::optional<core::Date> weekStripSelection(const std::vector<core::Date>& visible, core::Date current,
                                             core::Date start, core::Date now, const core::Calendar& calendar);

// Where a vertical month grid scrolled to `offset` comes to rest once its rows are `newRowHeight` high instead
// of `oldRowHeight` (the window's width changed): at the same place of the same month, the same fraction into
// the same row or header. `rowsPerSection` are the months' row counts; headers keep their height.
double offsetAfterRowHeightChange(const std::vector<int>& rowsPerSection, double topInset, double headerHeight,
                                  double spacing, double oldRowHeight, double newRowHeight, double offset);

// The value of each of `days` (start of day): the push-ups of the workouts that started that day, or the
// largest set among them. (store queue)
std::vector<int> dayValues(const WorkoutContext& workouts, const std::vector<core::Date>& days,
                           CalendarDataOption option);

}  // namespace history
