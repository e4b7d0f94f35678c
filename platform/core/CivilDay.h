#pragma once

#include <chrono>
#include <cstdint>

namespace core {

// Civil days: days since 1970-01-01 in the proleptic Gregorian calendar, for any year a 64-bit day count holds.
// The standard calendar types cover years -32767...32767 only; the calendar repeats every 400 years (146,097
// days), so a date is its 400-year era plus a date of the years 0...399, which those types compute.
struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1...12
    int day = 1;    // 1...31

    constexpr bool operator==(const CivilDate&) const = default;
};

namespace civil_detail {

inline constexpr std::int64_t kYearsPerEra = 400;
inline constexpr std::int64_t kDaysPerEra = 146'097;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace civil_detail

// The civil day of a date. Month 1...12; a day past the month's last counts on into the next month.
constexpr std::int64_t civilDay(std::int64_t year, int month, int day) {
    namespace chrono = std::chrono;
    const std::int64_t era = civil_detail::floorDiv(year, civil_detail::kYearsPerEra);
    const chrono::sys_days first = chrono::year(static_cast<int>(year - era * civil_detail::kYearsPerEra)) /
                                   chrono::month(static_cast<unsigned>(month)) / 1;
    return era * civil_detail::kDaysPerEra + first.time_since_epoch().count() + static_cast<std::int64_t>(day) - 1;
}

// The date of a civil day.
constexpr CivilDate civilDate(std::int64_t days) {
    namespace chrono = std::chrono;
    const std::int64_t era = civil_detail::floorDiv(days, civil_detail::kDaysPerEra);
    // 1970...2369: well inside the standard types' years.
    const chrono::year_month_day date{chrono::sys_days{chrono::days{days - era * civil_detail::kDaysPerEra}}};
    return {static_cast<int>(date.year()) + era * civil_detail::kYearsPerEra,
            static_cast<int>(static_cast<unsigned>(date.month())), static_cast<int>(static_cast<unsigned>(date.day()))};
}

// Days in a month (1...12) of a year.
constexpr int daysInMonth(std::int64_t year, int month) {
    return static_cast<int>(civilDay(month == 12 ? year + 1 : year, month % 12 + 1, 1) - civilDay(year, month, 1));
}

}  // namespace core
