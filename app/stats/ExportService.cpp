/*
 * Turns workouts read from the store into plain export records and streams them as CSV or JSON to
 * a sink, or writes a whole export into a new file in a folder. buildModel walks the workouts on
 * the store's queue and keeps those in the range. writeCSV and writeJSON then read only that model
 * and pass their text through a BufferedOutput, which hands the sink blocks of about 64 KiB.
 * exportToFile sweeps stale export files, writes into a temporary file made by mkstemp, syncs and
 * closes it, and only then links it under its public name. Errors carry the service's domain and
 * one of its three codes.
 */
#include "ExportService.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "core/CivilDay.h"
#include "core/FileHold.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/BundleProvider.h"
#include "support/DateHelpers.h"

namespace stats {

namespace {

// Collects small pieces and hands the sink large blocks.
class BufferedOutput {
public:
    // Reserves a block plus some room, since a put can overshoot the block by the piece it appends
    // before flushing.
    explicit BufferedOutput(ExportSink& sink) : sink_(sink) { buffer_.reserve(kBlock + 1024); }

    // Flushes once the buffer reaches 65536 bytes, so the sink sees few large writes; a single
    // piece longer than that goes out whole.
    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kBlock) flush();
    }
    // Adds one character without the size check; the next string put or finish sends it on.
    void put(char c) { buffer_.push_back(c); }
    // Sends what is left and reports whether every write to the sink succeeded; it must come last,
    // or the tail never reaches the sink.
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;

    // After the first failed write, later blocks are dropped instead of written, and the failure
    // stays in ok_ until finish reports it.
    void flush() {
        if (ok_ && !buffer_.empty()) ok_ = sink_.write(buffer_);
        buffer_.clear();
    }

    ExportSink& sink_;
    std::string buffer_;
    bool ok_ = true;
};

// Keeps the whole text in memory for csvText and jsonText; its write never fails.
class StringSink final : public ExportSink {
public:
    bool write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// Writes to a stdio stream it does not close; a short fwrite counts as failure.
class FileSink final : public ExportSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(std::string_view bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }

private:
    std::FILE* file_;
};

core::Error exportError(long long code, std::string description) {
    return core::Error::make(std::string(ExportService::kErrorDomain), code, std::move(description));
}

// Writes two ASCII digits of a value below 100, with no terminator: 7 gives 07.
void twoDigits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Appends the CSV form of a date; nothing for a date that is not finite or beyond any calendar.
void appendCSVDate(std::string& out, core::Date date) {
    // Whole seconds are taken by floor, so 10.9 gives 10 and -0.5 gives -1; dates more than 1e15
    // seconds from 1970 are written as nothing.
    const double seconds = std::floor(date.secondsSince1970());
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return;
    const auto total = static_cast<std::int64_t>(seconds);
    // Splits into days and seconds of the day, rounding days down before 1970: -1 gives days 0 and
    // rest -1, corrected to day -1 and 86399, that is 1969-12-31 23:59:59. For 1714582989, days is
    // 19844 and rest 61389, giving 2024-05-01 17:03:09.
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const core::CivilDate civil = core::civilDate(days);
    std::int64_t year = civil.year;
    char text[48];
    char* p = text;
    // A negative year is written as a minus sign followed by its magnitude.
    if (year < 0) {
        *p++ = '-';
        year = -year;
    }
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, year);
    (void)ec;
    // Pads the year to at least four digits: year 5 gives 0005, while year 12345 stays as it is.
    for (auto n = end - digits; n < 4; ++n) *p++ = '0';
    for (char* q = digits; q != end; ++q) *p++ = *q;
    *p++ = '-';
    twoDigits(p, static_cast<unsigned>(civil.month));
    p += 2;
    *p++ = '-';
    twoDigits(p, static_cast<unsigned>(civil.day));
    p += 2;
    *p++ = ' ';
    // rest is within 0..86399 here, so the hours run 0..23 and every field fits two digits.
    const auto secondsOfDay = static_cast<unsigned>(rest);
    twoDigits(p, secondsOfDay / 3600);
    p += 2;
    *p++ = ':';
    twoDigits(p, secondsOfDay / 60 % 60);
    p += 2;
    *p++ = ':';
    twoDigits(p, secondsOfDay % 60);
    p += 2;
    // Dates are always written in UTC, so the offset is fixed.
    for (char c : std::string_view(" +0000")) *p++ = c;
    out.append(text, p);
}

// Quotes only when the text holds a comma, a quote, CR or LF; inside quotes each quote is doubled,
// so a"b becomes "a""b".
void appendCSVField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// An absent date leaves its field empty, keeping the column count.
void appendOptionalDate(std::string& out, const std::optional<core::Date>& date) {
    if (date) appendCSVDate(out, *date);
}

// Decodes each sequence to check it: stray continuation bytes and lead bytes from 0xF8 up fail, as
// do cut-off sequences, overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80),
// surrogates (ED A0 80 gives 0xD800) and code points above 0x10FFFF.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// A JSON string; false when the text is not UTF-8, which no JSON reader could take.
bool appendJSONString(std::string& out, std::string_view text) {
    // The check runs before anything is appended, so a false return leaves out unchanged.
    if (!isValidUtf8(text)) return false;
    out.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out.append("\\u00");
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return true;
}

bool appendJSONDate(std::string& out, core::Date date) {
    // JSON dates count seconds from 2001, unlike the CSV's calendar text in UTC.
    const double seconds = date.secondsSince2001();
    if (!std::isfinite(seconds)) return false;
    char text[32];
    // to_chars with no format writes the shortest text that reads back to the same double, so 3.0
    // gives 3 and 0.5 gives 0.5.
    auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
    if (ec != std::errc()) return false;
    out.append(text, end);
    return true;
}

// `"key":date` with the leading comma when `comma`.
bool appendJSONDateMember(std::string& out, std::string_view key, core::Date date, bool comma) {
    // On a false return the key is already in out; every caller then abandons the whole piece with
    // an error.
    if (comma) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
    return appendJSONDate(out, date);
}

}  // namespace

ExportService::ExportService(ExportOption option, ExportDateRange timeRange, ExportInterval interval)
    : option_(option), timeRange_(timeRange), interval_(interval) {}

ExportModel ExportService::buildModel(const std::vector<std::shared_ptr<Workout>>& list, ExportDateRange range,
                                      core::Date now, const core::Calendar& calendar, std::string version) {
    ExportModel model;
    model.exportDate = now;
    model.version = std::move(version);
    model.rangeStart = startDate(range, now, calendar);
    model.rangeEnd = endDate(range, now, calendar);
    model.lifetime = range == ExportDateRange::lifetime;
    // Only yesterday has an upper bound; for the other ranges rangeEnd is recorded in the model
    // but not applied to the workouts.
    const bool bounded = range == ExportDateRange::yesterday;
    for (const auto& workout : list) {
        // Null entries in the list are skipped.
        if (!workout) continue;
        const auto end = workout->end();
        // A workout with an end is kept when it ends at or after rangeStart, so one that began
        // before the range still counts; one without an end only when it started at or after
        // rangeStart.
        if (end && *end < model.rangeStart) continue;
        if (!end && workout->start() < model.rangeStart) continue;
        if (bounded && !(workout->start() < model.rangeEnd)) continue;
        ExportWorkout out;
        out.start = workout->start();
        out.end = end;
        out.workoutType = workout->workoutType();
        const auto sets = workout->sets();
        out.sets.reserve(sets.size());
        // Each set is copied into plain values here, so the writers later need no access to the
        // store.
        for (PushUpSet* set : sets) {
            ExportSet exported;
            const auto pushUps = set->pushUps();
            exported.pushUps.reserve(pushUps.size());
            for (PushUp* pushUp : pushUps) exported.pushUps.push_back({pushUp->timeStamp()});
            exported.start = set->start();
            exported.end = set->end();
            out.sets.push_back(std::move(exported));
        }
        for (Rest* rest : workout->rests()) out.rests.push_back({rest->startDate(), rest->endDate()});
        model.workouts.push_back(std::move(out));
    }
    return model;
}

// now and the version are fixed before the store's queue is entered; the model is filled by the
// static overload inside the block and returned after performAndWait.
ExportModel ExportService::buildModel(WorkoutContext& context) const {
    ExportModel model;
    const core::Date now = core::Date::now();
    const std::string version = shortVersion();
    context.context().performAndWait([&] {
        model = buildModel(context.workouts(), timeRange_, now, appCalendar(), version);
        // The walk loaded every set and push-up of the range: let them go back to the file.
        context.context().releaseUnusedObjects();
    });
    return model;
}

core::Result<void> ExportService::writeCSV(const ExportModel& model, ExportSink& sink) {
    BufferedOutput out(sink);
    out.put(kCSVHeader);
    // Each CSV line repeats its parents' fields: exportGroup holds the five export columns with a
    // trailing comma, workoutGroup adds four, setGroup three, and each push-up line adds its time
    // stamp as the thirteenth column.
    std::string exportGroup;
    appendCSVDate(exportGroup, model.exportDate);
    exportGroup.push_back(',');
    appendCSVField(exportGroup, model.version);
    exportGroup.push_back(',');
    appendCSVDate(exportGroup, model.rangeStart);
    exportGroup.push_back(',');
    appendCSVDate(exportGroup, model.rangeEnd);
    exportGroup.push_back(',');
    exportGroup.append(std::to_string(model.workouts.size()));
    exportGroup.push_back(',');
    // With no workouts one line still appears: the five export fields and seven commas leave the
    // other eight columns empty.
    if (model.workouts.empty()) {
        out.put(exportGroup);
        out.put(",,,,,,,\n");
    }
    std::string workoutGroup;
    std::string setGroup;
    std::string line;
    for (const ExportWorkout& workout : model.workouts) {
        // The prefix buffers are refilled with assign, so once grown they need no new allocation
        // per line.
        workoutGroup.assign(exportGroup);
        appendCSVDate(workoutGroup, workout.start);
        workoutGroup.push_back(',');
        appendOptionalDate(workoutGroup, workout.end);
        workoutGroup.push_back(',');
        appendCSVField(workoutGroup, workout.workoutType.value_or(std::string()));
        workoutGroup.push_back(',');
        workoutGroup.append(std::to_string(workout.sets.size()));
        workoutGroup.push_back(',');
        // A workout without sets gets one line whose last four columns are empty, hence three
        // commas.
        if (workout.sets.empty()) {
            out.put(workoutGroup);
            out.put(",,,\n");
        }
        for (const ExportSet& set : workout.sets) {
            setGroup.assign(workoutGroup);
            appendOptionalDate(setGroup, set.start);
            setGroup.push_back(',');
            appendOptionalDate(setGroup, set.end);
            setGroup.push_back(',');
            setGroup.append(std::to_string(set.pushUps.size()));
            setGroup.push_back(',');
            // A set without push-ups ends its line after the count, leaving the time stamp column
            // empty.
            if (set.pushUps.empty()) {
                out.put(setGroup);
                out.put('\n');
            }
            for (const ExportPushUp& pushUp : set.pushUps) {
                line.assign(setGroup);
                appendOptionalDate(line, pushUp.timestamp);
                line.push_back('\n');
                out.put(line);
            }
        }
    }
    // A failed sink write anywhere in the run surfaces only here, as writeFailed.
    if (!out.finish()) return exportError(writeFailed, "The export could not be written.");
    return {};
}

// Each set, then the rest of each workout, is built in piece and handed on, so memory stays near
// one set plus one block whatever the size of the export.
core::Result<void> ExportService::writeJSON(const ExportModel& model, ExportSink& sink) {
    BufferedOutput out(sink);
    std::string piece;
    // On an early error return, blocks already flushed stay in the sink; exportToFile removes its
    // temporary file in that case.
    const auto badDate = [] { return exportError(encodingFailed, "A date of the export is not a number."); };
    out.put("{\"workouts\":[");
    bool firstWorkout = true;
    for (const ExportWorkout& workout : model.workouts) {
        // Workout keys come in the order sets, start, end, workoutType, rests; a set's keys are
        // pushUpsCount, pushUps, start, end.
        piece.assign(firstWorkout ? "{\"sets\":[" : ",{\"sets\":[");
        firstWorkout = false;
        bool firstSet = true;
        for (const ExportSet& set : workout.sets) {
            if (!firstSet) piece.push_back(',');
            firstSet = false;
            piece.append("{\"pushUpsCount\":");
            piece.append(std::to_string(set.pushUps.size()));
            piece.append(",\"pushUps\":[");
            bool firstPushUp = true;
            for (const ExportPushUp& pushUp : set.pushUps) {
                piece.append(firstPushUp ? "{" : ",{");
                firstPushUp = false;
                // A push-up without a time stamp is written as {}.
                if (pushUp.timestamp && !appendJSONDateMember(piece, "timestamp", *pushUp.timestamp, false)) {
                    return badDate();
                }
                piece.push_back('}');
            }
            piece.push_back(']');
            if (set.start && !appendJSONDateMember(piece, "start", *set.start, true)) return badDate();
            if (set.end && !appendJSONDateMember(piece, "end", *set.end, true)) return badDate();
            piece.push_back('}');
            out.put(piece);
            piece.clear();
        }
        piece.push_back(']');
        // A workout's start is not optional and is always written.
        if (!appendJSONDateMember(piece, "start", workout.start, true)) return badDate();
        if (workout.end && !appendJSONDateMember(piece, "end", *workout.end, true)) return badDate();
        if (workout.workoutType) {
            piece.append(",\"workoutType\":");
            // A workout type that is not UTF-8 fails the whole export as invalidJSONData.
            if (!appendJSONString(piece, *workout.workoutType)) {
                return exportError(invalidJSONData, "The export is not valid UTF-8 text.");
            }
        }
        piece.append(",\"rests\":[");
        bool firstRest = true;
        for (const ExportRest& rest : workout.rests) {
            piece.append(firstRest ? "{" : ",{");
            firstRest = false;
            if (rest.start && !appendJSONDateMember(piece, "start", *rest.start, false)) return badDate();
            // The comma before end depends on whether start was written, so a rest with only an
            // end reads {"end":…} and one with neither reads {}.
            if (rest.end && !appendJSONDateMember(piece, "end", *rest.end, rest.start.has_value())) return badDate();
            piece.push_back('}');
        }
        piece.append("]}");
        out.put(piece);
    }
    // Closes the workouts array, then writes exportDate and version, and for any range but
    // lifetime also filterStart and filterEnd.
    piece.assign("]");
    if (!appendJSONDateMember(piece, "exportDate", model.exportDate, true)) return badDate();
    piece.append(",\"version\":");
    if (!appendJSONString(piece, model.version)) {
        return exportError(invalidJSONData, "The export is not valid UTF-8 text.");
    }
    if (!model.lifetime) {
        if (!appendJSONDateMember(piece, "filterStart", model.rangeStart, true)) return badDate();
        if (!appendJSONDateMember(piece, "filterEnd", model.rangeEnd, true)) return badDate();
    }
    piece.push_back('}');
    out.put(piece);
    if (!out.finish()) return exportError(writeFailed, "The export could not be written.");
    return {};
}

core::Result<void> ExportService::write(const ExportModel& model, ExportSink& sink) const {
    // Any option other than json writes CSV.
    return option_ == ExportOption::json ? writeJSON(model, sink) : writeCSV(model, sink);
}

// Collects into memory; on failure the partial text is dropped and only the error is returned.
core::Result<std::string> ExportService::csvText(const ExportModel& model) {
    StringSink sink;
    if (auto written = writeCSV(model, sink); !written) return written.error();
    return std::move(sink.text);
}

core::Result<std::string> ExportService::jsonText(const ExportModel& model) {
    StringSink sink;
    if (auto written = writeJSON(model, sink); !written) return written.error();
    return std::move(sink.text);
}

// Iteration stops at the first error from the folder, a missing folder included, leaving the
// remaining entries alone.
void ExportService::sweepExportFolder(const std::filesystem::path& folder, std::filesystem::file_time_type before) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // PushUps matches finished exports, numbered ones included; .PushUps- matches the
        // temporary files from mkstemp.
        const bool ours = name.starts_with("PushUps") || name.starts_with(".PushUps-");
        std::error_code ignored;
        if (!ours || !it->is_regular_file(ignored)) continue;
        const std::optional<bool> held = core::FileHold::isHeld(it->path());
        // An unheld file goes at once, a file whose hold cannot be told only when last written
        // before `before`, and a held file stays; removal errors are ignored.
        if (held == false || (!held && it->last_write_time(ignored) < before)) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

std::string ExportService::fileName() const { return option_ == ExportOption::json ? "PushUps.json" : "PushUps.csv"; }

core::Result<std::filesystem::path> ExportService::exportToFile(WorkoutContext& context,
                                                                const std::filesystem::path& folder) const {
    std::error_code ec;
    // A failure here is ignored; mkstemp then fails and the folder is reported.
    std::filesystem::create_directories(folder, ec);
    // Exports that no running instance holds any longer (a share sheet that was killed with its program) and
    // halves of exports that were cut short go at once; where holds cannot be told, after a day.
    sweepExportFolder(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));

    // Written under a temporary name and given its own only when whole: an export cut short never stands as one.
    std::string temporary = (folder / ".PushUps-XXXXXX").string();
    // mkstemp replaces the six X's in temporary with a unique name and creates the file; the sweep
    // has already run, so it cannot take this one.
    const int fd = ::mkstemp(temporary.data());
    // Held while it is written and named, so that another instance's sweep leaves it; the share sheet then
    // holds the named file.
    const core::FileHold hold = fd >= 0 ? core::FileHold(temporary) : core::FileHold();
    // The descriptor is closed by hand only when fdopen fails; otherwise fclose closes it.
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return exportError(writeFailed, "No file for the export could be made in " + folder.string() + ".");
    }
    // The model is built only once the file exists, so an unusable folder fails before any store
    // work.
    const ExportModel model = buildModel(context);
    FileSink sink(file);
    auto written = write(model, sink);
    // fflush moves stdio's buffer to the descriptor and fsync pushes it to disk; if either or
    // fclose fails, a successful write becomes writeFailed, while an earlier write error is kept
    // as it is.
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && (!flushed || !closed)) written = exportError(writeFailed, "The export could not be written.");
    // Nothing is left on failure: the temporary file is removed before the error goes back.
    if (!written) {
        ::unlink(temporary.c_str());
        return written.error();
    }
    const std::filesystem::path plain = fileName();
    std::filesystem::path path;
    bool named = false;
    // link fails with EEXIST instead of replacing a file, so names are tried in turn: PushUps.csv,
    // PushUps 2.csv, up to PushUps 999.csv; any other error ends the search.
    for (int n = 1; n < 1000 && !named; ++n) {
        path = folder /
               (n == 1 ? plain.string() : plain.stem().string() + " " + std::to_string(n) + plain.extension().string());
        named = ::link(temporary.c_str(), path.c_str()) == 0;  // never over an existing file
        if (!named && errno != EEXIST) break;
    }
    ::unlink(temporary.c_str());
    // By now the temporary name is gone either way; only a linked name keeps the data.
    if (!named) return exportError(writeFailed, "No file for the export could be made in " + folder.string() + ".");
    return path;
}

// Empty for a date that is not finite or more than 1e15 seconds from 1970.
std::string ExportService::csvDate(core::Date date) {
    std::string text;
    appendCSVDate(text, date);
    return text;
}

// Shares appendJSONDate's formatting, so the text matches how dates appear in the JSON export.
std::string ExportService::jsonNumber(double value) {
    std::string text;
    appendJSONDate(text, core::Date::fromSecondsSince2001(value));
    return text;
}

}  // namespace stats
