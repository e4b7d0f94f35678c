/*
 * Routes analytics events and user properties from the process-wide Analytics object to a
 * replaceable sink, after replacing the home folder in every string they carry. Analytics keeps
 * the sink under a mutex and hands each call its own shared_ptr copy, so a call already running
 * keeps its sink alive even when setSink swaps it out. FileAnalyticsSink turns each record into
 * one JSON line and appends it to a file opened anew for that call. RecordingAnalyticsSink keeps
 * the records in memory and returns copies of them. The time of each record is taken with
 * Date::now() in Analytics and written as UTC with milliseconds.
 */
#include "Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/Container.h"

namespace core {
namespace {

std::string isoTime(Date time) {
    const double seconds = time.secondsSince1970();
    // Floor rather than truncation keeps the fraction non-negative before 1970: -1.25 s gives
    // whole -2 and fraction 0.75, so 750 ms after 23:59:58.
    const double whole = std::floor(seconds);
    const auto millis = static_cast<int>(std::lround((seconds - whole) * 1000.0)) % 1000;
    const auto t = static_cast<std::time_t>(whole);
    std::tm parts{};
    // gmtime_r fills the caller's struct, so threads need not share one; tm_year counts from 1900
    // and tm_mon from 0, hence the +1900 and +1 below.
    gmtime_r(&t, &parts);
    // A normal stamp is 24 characters; the larger buffer leaves room for years wider than four
    // digits, and snprintf cuts the text rather than overrun it.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return buffer;
}

// The characters counted as part of a path component name when scrubbed checks what borders a
// home-folder match; '/' is not one, so a slash ends a component.
bool isPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

}  // namespace

// --- FileAnalyticsSink

std::filesystem::path FileAnalyticsSink::defaultFile() { return Container::dataFolder() / "analytics.jsonl"; }

void FileAnalyticsSink::logEvent(const std::string& name, const nlohmann::json& parameters, Date time) {
    append({{"time", isoTime(time)}, {"event", name}, {"parameters", parameters}});
}

void FileAnalyticsSink::setUserProperty(const std::string& name, const std::string& value, Date time) {
    append({{"time", isoTime(time)}, {"userProperty", name}, {"value", value}});
}

// Indent -1 dumps on a single line, which keeps one record per line; the replace handler turns
// invalid UTF-8 into replacement characters instead of throwing.
void FileAnalyticsSink::append(const nlohmann::json& line) {
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    std::lock_guard lock(mutex_);
    // The file is chosen under the lock at each call, so a default file follows the current data
    // folder.
    const std::filesystem::path file = file_ ? *file_ : defaultFile();
    // Mode 0600 applies only when the file is created; a failed open drops the record.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // One write per line: O_APPEND keeps lines of other processes whole.
    const char* data = text.data();
    std::size_t left = text.size();
    // A short write continues from where it stopped; an error or zero return ends the loop and the
    // rest of the line is dropped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// --- RecordingAnalyticsSink

void RecordingAnalyticsSink::logEvent(const std::string& name, const nlohmann::json& parameters, Date) {
    std::lock_guard lock(mutex_);
    events_.push_back({name, parameters});
}

void RecordingAnalyticsSink::setUserProperty(const std::string& name, const std::string& value, Date) {
    std::lock_guard lock(mutex_);
    userProperties_.emplace_back(name, value);
}

// Returns a copy under the lock, so callers can read while other threads keep recording.
std::vector<RecordingAnalyticsSink::Event> RecordingAnalyticsSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordingAnalyticsSink::Event> RecordingAnalyticsSink::events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> result;
    for (const Event& event : events_) {
        if (event.name == name) {
            result.push_back(event);
        }
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> RecordingAnalyticsSink::userProperties() const {
    std::lock_guard lock(mutex_);
    return userProperties_;
}

void RecordingAnalyticsSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    userProperties_.clear();
}

// --- Analytics

Analytics::Analytics() : sink_(std::make_shared<FileAnalyticsSink>()) {}

// A function-local static is built once, even with several threads calling, and starts with a
// FileAnalyticsSink on the default file.
Analytics& Analytics::shared() {
    static Analytics instance;
    return instance;
}

std::shared_ptr<AnalyticsSink> Analytics::sink() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

// The previous sink comes back so a test can put it back when it is done.
std::shared_ptr<AnalyticsSink> Analytics::setSink(std::shared_ptr<AnalyticsSink> sink) {
    std::lock_guard lock(mutex_);
    std::swap(sink_, sink);
    return sink;
}

// The lock is released before the sink runs, so a slow sink does not block setSink; with a null
// sink nothing is logged.
void Analytics::logEvent(const std::string& name, const nlohmann::json& parameters) {
    if (auto target = sink()) {
        target->logEvent(name, scrubbedValue(parameters), Date::now());
    }
}

void Analytics::setUserProperty(const std::string& name, const std::string& value) {
    if (auto target = sink()) {
        target->setUserProperty(name, scrubbed(std::string_view(value)), Date::now());
    }
}

// HOME is trimmed of trailing slashes ("/home/ann/" becomes "/home/ann"); an unset, relative or
// root HOME leaves the text unchanged.
std::string Analytics::scrubbed(std::string_view text) {
    const char* homeVariable = std::getenv("HOME");
    std::string_view home = homeVariable != nullptr ? homeVariable : "";
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
    if (home.size() < 2 || home.front() != '/') {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    // Each match becomes "~" only when it starts a path (text start, or a preceding character that
    // is neither '/' nor a path character) and ends a component. With HOME /home/ann: "open
    // /home/ann/a.txt" gives "open ~/a.txt", while "/home/anna" and "/data/home/ann" stay as they
    // are. Either way the search resumes after the match.
    while (position < text.size()) {
        const std::size_t found = text.find(home, position);
        if (found == std::string_view::npos) {
            break;
        }
        const std::size_t end = found + home.size();
        const bool startsPath = found == 0 || (text[found - 1] != '/' && !isPathCharacter(text[found - 1]));
        const bool wholeComponent = startsPath && (end == text.size() || !isPathCharacter(text[end]));
        result.append(text.substr(position, found - position));
        result.append(wholeComponent ? std::string_view("~") : home);
        position = end;
    }
    result.append(text.substr(position));
    return result;
}

// Walks objects and arrays recursively; object keys are kept as they are, and numbers, booleans
// and null pass through unchanged.
nlohmann::json Analytics::scrubbedValue(const nlohmann::json& value) {
    if (value.is_string()) {
        return scrubbed(std::string_view(value.get_ref<const std::string&>()));
    }
    if (value.is_object()) {
        nlohmann::json result = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            result[it.key()] = scrubbedValue(it.value());
        }
        return result;
    }
    if (value.is_array()) {
        nlohmann::json result = nlohmann::json::array();
        for (const auto& element : value) {
            result.push_back(scrubbedValue(element));
        }
        return result;
    }
    return value;
}

}  // namespace core
