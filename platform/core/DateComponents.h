#pragma once

#include <optional>

namespace core {

// The parts of a date in some calendar; each part may be missing. `weekday` runs 1 = Sunday ... 7 = Saturday;
// `yearForWeekOfYear` is the week-based year that `weekOfYear` belongs to.
struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> nanosecond;
    std::optional<int> weekday;
    std::optional<int> weekOfYear;
    std::optional<int> yearForWeekOfYear;

    bool operator==(const DateComponents&) const = default;
};

// The units a calendar compares dates by.
enum class CalendarUnit { year, month, weekOfYear, day, hour, minute, second };

}  // namespace core
