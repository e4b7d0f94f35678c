#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"
#include "core/Result.h"
#include "stats/ExportOptions.h"

class Workout;
class WorkoutContext;

namespace stats {

// The selected workouts as plain values, read on the store's queue and handed on; the formats are written
// from these alone. Orders are those of the store's relations (no sorting).
struct ExportPushUp {
    std::optional<core::Date> timestamp;  // absent when the push-up has none
};

struct ExportSet {
    std::vector<ExportPushUp> pushUps;
    std::optional<core::Date> start;  // earliest / latest push-up; absent without push-ups
    std::optional<core::Date> end;
};

struct ExportRest {
    std::optional<core::Date> start;
    std::optional<core::Date> end;
};

struct ExportWorkout {
    std::vector<ExportSet> sets;
    core::Date start;
    std::optional<core::Date> end;
    std::optional<std::string> workoutType;
    std::vector<ExportRest> rests;
};

struct ExportModel {
    std::vector<ExportWorkout> workouts;
    core::Date exportDate;
    std::string version;
    // The range's first instant and end: written to the JSON except for `lifetime`; the CSV always writes them.
    core::Date rangeStart;
    core::Date rangeEnd;
    bool lifetime = true;
};

// A text destination the exporters stream to.
class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual bool write(std::string_view bytes) = 0;
};

// Turns the stored workouts of a date range into CSV or JSON.
//
// CSV: the 13-column header, then one LF-terminated line per push-up carrying the export, workout and set
// groups; a set without push-ups gets one line with an empty time stamp, a workout without sets one line with
// the set and push-up columns empty, an empty selection one line with the export group and the rest empty.
// A field holding a comma, a quote or a line break is quoted (quotes doubled). Dates read
// "2024-05-01 17:03:09 +0000" (UTC, whole seconds).
//
// JSON: one compact object, keys in the order of the records above, absent optionals left out, dates as
// seconds since 2001 in the shortest text that reads back to the same number.
class ExportService {
public:
    static constexpr std::string_view kCSVHeader =
        "exportDate,version,filter_start_date,filter_end_date,#workouts,workout_start_date,workout_end_date,"
        "workout_type,#sets,set_start_date,set_end_date,#push_ups_in_set,push_up_timestamp\n";
    static constexpr std::string_view kErrorDomain = "ExportService.ExportError";
    enum ErrorCode : long long { invalidJSONData = 1, encodingFailed = 2, writeFailed = 3 };

    ExportService(ExportOption option, ExportDateRange timeRange, ExportInterval interval);

    ExportOption option() const { return option_; }
    ExportDateRange timeRange() const { return timeRange_; }
    ExportInterval interval() const { return interval_; }

    // (store queue) The workouts of `list` in the range: taken when it ends at or after the range's first
    // instant (and, for `yesterday`, starts before today).
    static ExportModel buildModel(const std::vector<std::shared_ptr<Workout>>& list, ExportDateRange range,
                                  core::Date now, const core::Calendar& calendar, std::string version);
    // Reads `context`'s list on its queue at the clock's now, in the app calendar, with the bundle's version.
    ExportModel buildModel(WorkoutContext& context) const;

    static core::Result<void> writeCSV(const ExportModel& model, ExportSink& sink);
    static core::Result<void> writeJSON(const ExportModel& model, ExportSink& sink);
    // The chosen format of `model`.
    core::Result<void> write(const ExportModel& model, ExportSink& sink) const;

    // The whole text, for small exports and tests.
    static core::Result<std::string> csvText(const ExportModel& model);
    static core::Result<std::string> jsonText(const ExportModel& model);

    // The name an export goes by: "PushUps.csv" / "PushUps.json".
    std::string fileName() const;
    // Writes the export of `context` to a new file in `folder` (`fileName()`, numbered when taken) and gives its path;
    // the file has its name only once it is whole, and nothing is left behind on failure. Export files that no running
    // instance holds (`core::FileHold`: the share sheet holds its file) are swept from `folder` first.
    core::Result<std::filesystem::path> exportToFile(WorkoutContext& context,
                                                     const std::filesystem::path& folder) const;
    // Removes the export files in `folder` (whole or cut short) that no running process holds; where that cannot
    // be told, those last written before `before`.
    static void sweepExportFolder(const std::filesystem::path& folder, std::filesystem::file_time_type before);

    // "2024-05-01 17:03:09 +0000"; empty for a date that is not finite.
    static std::string csvDate(core::Date date);
    // The shortest decimal text that reads back to the same double.
    static std::string jsonNumber(double value);

private:
    ExportOption option_;
    ExportDateRange timeRange_;
    ExportInterval interval_;
};

}  // namespace stats
