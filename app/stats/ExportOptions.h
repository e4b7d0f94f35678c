#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"

namespace stats {

// The three choices of one export: the format, the workouts' date range and the interval. Each is stored
// and read by its raw value, the case name.
enum class ExportOption { csv, json };
enum class ExportDateRange { today, yesterday, last7Days, last14Days, last30Days, last90Days, lifetime };
// Shown and chosen on the export screen and carried with the request; no output depends on it.
enum class ExportInterval { perWorkout, perPushUp, perDay, perWeek, perMonth, perYear };

std::string_view rawValue(ExportOption option);
std::string_view rawValue(ExportDateRange range);
std::string_view rawValue(ExportInterval interval);

// The case whose raw value is `raw` exactly; none for any other text.
template <class E>
std::optional<E> fromRawValue(std::string_view raw);
// Every case in declaration order (the order of the export screen's menus).
template <class E>
const std::vector<E>& allCases();

// The row text of a format: its raw value in upper case ("CSV").
std::string detailText(ExportOption option);
// The localized titles ("Lifetime", "Last 7 Days", "Workouts", ...).
std::string title(ExportDateRange range);
std::string title(ExportInterval interval);

// The range's first instant in `calendar`: the start of today, or of the day n calendar days before today;
// the distant past (year 1) for `lifetime`.
core::Date startDate(ExportDateRange range, core::Date now, const core::Calendar& calendar);
// Where the range stops: every range runs to the moment of export, except `yesterday`, which ends at the start
// of today (exclusive).
core::Date endDate(ExportDateRange range, core::Date now, const core::Calendar& calendar);

// The stored choices as the export screen reads them: an unknown or missing range is `lifetime`, any format
// but "csv" is `json`.
ExportDateRange storedDateRange(const std::optional<std::string>& stored);
ExportOption storedOption(const std::optional<std::string>& stored);

}  // namespace stats
