/*
 * Converts the export choices to and from their stored text, lists their cases, and derives their
 * titles and date bounds. Each enum has one constant table of case and raw value; lookups run
 * through it in order, and its order is the order `allCases` returns. Date bounds come from the
 * days each range reaches back, counted in calendar days and taken from the start of a day.
 */
#include "ExportOptions.h"

#include <array>
#include <utility>

#include "support/LocalizedStrings.h"

namespace stats {

namespace {

// A linear search over a few pairs: `name` gives an empty view for a value not in the table,
// `value` gives none for any text that is not an exact match, and `all` keeps table order.
template <class E, std::size_t N>
struct Names {
    std::array<std::pair<E, std::string_view>, N> entries;

    std::string_view name(E value) const {
        for (const auto& [e, n] : entries) {
            if (e == value) return n;
        }
        return {};
    }
    std::optional<E> value(std::string_view raw) const {
        for (const auto& [e, n] : entries) {
            if (n == raw) return e;
        }
        return std::nullopt;
    }
    std::vector<E> all() const {
        std::vector<E> values;
        for (const auto& entry : entries) values.push_back(entry.first);
        return values;
    }
};

// Table order decides menu order and thus which case a menu index selects, so a reordering here
// changes what a stored index or menu position means.
constexpr Names<ExportOption, 2> kOptions{{{{ExportOption::csv, "csv"}, {ExportOption::json, "json"}}}};
constexpr Names<ExportDateRange, 7> kRanges{{{{ExportDateRange::today, "today"},
                                              {ExportDateRange::yesterday, "yesterday"},
                                              {ExportDateRange::last7Days, "last7Days"},
                                              {ExportDateRange::last14Days, "last14Days"},
                                              {ExportDateRange::last30Days, "last30Days"},
                                              {ExportDateRange::last90Days, "last90Days"},
                                              {ExportDateRange::lifetime, "lifetime"}}}};
constexpr Names<ExportInterval, 6> kIntervals{{{{ExportInterval::perWorkout, "perWorkout"},
                                                {ExportInterval::perPushUp, "perPushUp"},
                                                {ExportInterval::perDay, "perDay"},
                                                {ExportInterval::perWeek, "perWeek"},
                                                {ExportInterval::perMonth, "perMonth"},
                                                {ExportInterval::perYear, "perYear"}}}};

// The days a range reaches back from today; none for `lifetime`.
std::optional<int> daysBack(ExportDateRange range) {
    // The numbers of days are the ones the titles and start dates use; `lifetime` has no bound.
    switch (range) {
        case ExportDateRange::today:
            return 0;
        case ExportDateRange::yesterday:
            return 1;
        case ExportDateRange::last7Days:
            return 7;
        case ExportDateRange::last14Days:
            return 14;
        case ExportDateRange::last30Days:
            return 30;
        case ExportDateRange::last90Days:
            return 90;
        case ExportDateRange::lifetime:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(ExportOption option) { return kOptions.name(option); }
std::string_view rawValue(ExportDateRange range) { return kRanges.name(range); }
std::string_view rawValue(ExportInterval interval) { return kIntervals.name(interval); }

template <>
std::optional<ExportOption> fromRawValue<ExportOption>(std::string_view raw) {
    return kOptions.value(raw);
}
template <>
std::optional<ExportDateRange> fromRawValue<ExportDateRange>(std::string_view raw) {
    return kRanges.value(raw);
}
template <>
std::optional<ExportInterval> fromRawValue<ExportInterval>(std::string_view raw) {
    return kIntervals.value(raw);
}

template <>
const std::vector<ExportOption>& allCases<ExportOption>() {
    // Built once on first use; the returned reference stays valid for the whole process.
    static const std::vector<ExportOption> all = kOptions.all();
    return all;
}
template <>
const std::vector<ExportDateRange>& allCases<ExportDateRange>() {
    static const std::vector<ExportDateRange> all = kRanges.all();
    return all;
}
template <>
const std::vector<ExportInterval>& allCases<ExportInterval>() {
    static const std::vector<ExportInterval> all = kIntervals.all();
    return all;
}

std::string detailText(ExportOption option) {
    std::string text(rawValue(option));
    // Only ASCII lower-case letters change, so "json" becomes "JSON".
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string title(ExportDateRange range) {
    switch (range) {
        case ExportDateRange::today:
            return LocalizedStrings::export_date_range_today();
        case ExportDateRange::yesterday:
            return LocalizedStrings::export_date_range_yesterday();
        case ExportDateRange::lifetime:
            return LocalizedStrings::export_date_range_lifetime();
        default:
            // Only the last-N-days ranges reach here, and each has a day count, so the dereference
            // has a value; e.g. `last30Days` fills "{x}" with 30.
            return LocalizedStrings::fill(LocalizedStrings::export_date_range_last_x_days(), "{x}",
                                          static_cast<long long>(*daysBack(range)));
    }
}

std::string title(ExportInterval interval) {
    switch (interval) {
        case ExportInterval::perWorkout:
            return LocalizedStrings::export_interval_per_workout();
        case ExportInterval::perPushUp:
            return LocalizedStrings::export_interval_per_push_up();
        case ExportInterval::perDay:
            return LocalizedStrings::export_interval_day();
        case ExportInterval::perWeek:
            return LocalizedStrings::export_interval_week();
        case ExportInterval::perMonth:
            return LocalizedStrings::export_interval_month();
        case ExportInterval::perYear:
            return LocalizedStrings::export_interval_year();
    }
    // Reached only for a value outside the named cases.
    return {};
}

core::Date startDate(ExportDateRange range, core::Date now, const core::Calendar& calendar) {
    const auto days = daysBack(range);
    if (!days) return core::Date::distantPast();
    if (*days == 0) return calendar.startOfDay(now);
    // E.g. `last7Days`: the calendar moves `now` back 7 days, then takes that day's start, so the
    // range covers those 7 days plus today up to `now`.
    const auto back = calendar.dateByAdding({.day = -*days}, now);
    // If the calendar cannot add days, a fixed 86400 seconds per day is subtracted instead.
    return calendar.startOfDay(back.value_or(now.addingSeconds(-86400.0 * *days)));
}

core::Date endDate(ExportDateRange range, core::Date now, const core::Calendar& calendar) {
    // `yesterday` starts one day back at the start of day, so together these cover exactly the
    // previous calendar day.
    if (range == ExportDateRange::yesterday) return calendar.startOfDay(now);
    return now;
}

ExportDateRange storedDateRange(const std::optional<std::string>& stored) {
    if (!stored) return ExportDateRange::lifetime;
    return fromRawValue<ExportDateRange>(*stored).value_or(ExportDateRange::lifetime);
}

ExportOption storedOption(const std::optional<std::string>& stored) {
    // Only the exact text "csv" selects CSV; missing, unknown or differently cased text gives
    // JSON.
    return stored && *stored == "csv" ? ExportOption::csv : ExportOption::json;
}

}  // namespace stats
