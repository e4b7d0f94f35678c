/*
 * Reads and writes the JSON list of pending notification requests shared by the app and the agent.
 * `parse` checks size, version, shape and every field, skipping malformed entries by index, and
 * `serialize` writes the list back. `read` and `write` move the list to and from disk, the latter
 * by temporary file, fsync and rename. `update` is the read-change-write path: it holds an
 * exclusive lock on a sibling `.lock` file for the whole cycle, sets aside files it cannot
 * understand, and writes only when the list changed or entries were skipped.
 */
#include "PendingRequestsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/Container.h"

namespace notifications {
namespace {

constexpr const char* kDomain = "notifications.pendingRequests";
constexpr int kVersion = 1;

// Error codes in this domain: 1 for content refused, 2 for a failed system call, 3 for text too
// long; `update` moves the file aside only on code 1.
core::Error refused(const std::string& why) { return core::Error::make(kDomain, 1, "pending requests file: " + why); }
core::Error systemError(const std::string& what, int error) {
    return core::Error::make(kDomain, 2, what + ": " + std::strerror(error));
}

// An integer part of a trigger within [low, high]; absent stays absent.
bool readPart(const nlohmann::json& trigger, const char* key, int low, int high, std::optional<int>& part) {
    const auto found = trigger.find(key);
    if (found == trigger.end()) return true;
    if (!found->is_number_integer()) return false;
    const auto value = found->get<long long>();
    // A present value of the wrong type or out of range fails the whole request, for example month
    // 13 or hour 24.
    if (value < low || value > high) return false;
    part = static_cast<int>(value);
    return true;
}

std::optional<std::string> readText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    // Text over the limit counts as malformed rather than being cut.
    if (text.size() > kMaximumTextBytes) return std::nullopt;
    return text;
}

std::optional<Request> readRequest(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    Request request;
    auto identifier = readText(item, "identifier");
    auto body = readText(item, "body");
    // The identifier must be non-empty, and the body may be empty but must be present; the sound
    // is optional, but when present it must be valid text.
    if (!identifier || identifier->empty() || !body) return std::nullopt;
    request.identifier = std::move(*identifier);
    request.body = std::move(*body);
    if (item.contains("sound")) {
        auto sound = readText(item, "sound");
        if (!sound) return std::nullopt;
        request.sound = std::move(*sound);
    }
    const auto trigger = item.find("trigger");
    if (trigger == item.end() || !trigger->is_object()) return std::nullopt;
    auto& t = request.trigger;
    if (!readPart(*trigger, "year", 1, 9999, t.year) || !readPart(*trigger, "month", 1, 12, t.month) ||
        !readPart(*trigger, "day", 1, 31, t.day) || !readPart(*trigger, "weekday", 1, 7, t.weekday) ||
        !readPart(*trigger, "hour", 0, 23, t.hour) || !readPart(*trigger, "minute", 0, 59, t.minute)) {
        return std::nullopt;
    }
    const auto repeats = trigger->find("repeats");
    // Unlike the date parts, `repeats` is required.
    if (repeats == trigger->end() || !repeats->is_boolean()) return std::nullopt;
    t.repeats = repeats->get<bool>();
    const auto armed = item.find("armedFrom");
    if (armed == item.end() || !armed->is_number()) return std::nullopt;
    const double seconds = armed->get<double>();
    // Seconds since 2001 as a finite number within ±1e11, which keeps NaN, infinities and
    // extremely distant dates out of the date type.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    request.armedFrom = core::Date::fromSecondsSince2001(seconds);
    return request;
}

// Returns an empty string on success, and a non-empty one with `error` set on failure. The
// temporary name is hidden and carries the process id and a per-process counter, for example
// `.pending.json.4242.0.tmp`, so concurrent writers never share one.
std::string writeAtomically(const std::filesystem::path& file, const std::string& text, core::Error& error) {
    static std::atomic<unsigned> counter{0};
    std::error_code folderError;
    std::filesystem::create_directories(file.parent_path(), folderError);
    const auto temporary = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) +
                                                 "." + std::to_string(counter.fetch_add(1)) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot write " + temporary.string(), errno);
        return "failed";
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // Interrupted before writing anything: retry; a short write loops for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = systemError("cannot write " + temporary.string(), errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return "failed";
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed to disk before the rename, so the name never points at contents not yet stored; on
    // failure the temporary is removed.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = systemError("cannot write " + temporary.string(), errno);
        ::unlink(temporary.c_str());
        return "failed";
    }
    // `rename` replaces the target in one step, so readers without the lock see either the old
    // list or the new one.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        error = systemError("cannot replace " + file.string(), errno);
        ::unlink(temporary.c_str());
        return "failed";
    }
    return {};
}

// Holds an exclusive lock on `<file>.lock` while it lives.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        // A separate lock file, because the data file is replaced by rename: a lock on it would
        // stay on the old inode, and the next locker would take the new one freely.
        const auto lockPath = file.string() + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // Blocks until every other holder has closed its descriptor; a signal interrupting the
            // wait just retries.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

std::filesystem::path PendingRequestsFile::standardFolder() { return core::Container::dataFolder() / "notifications"; }

PendingRequestsFile PendingRequestsFile::standard() { return PendingRequestsFile(standardFolder() / "pending.json"); }

core::Result<std::vector<Request>> PendingRequestsFile::parse(std::string_view text,
                                                              std::vector<std::string>* skipped) {
    // Checked before parsing, so an oversized file is refused without building a JSON tree.
    if (text.size() > kMaximumFileSize) return refused("larger than " + std::to_string(kMaximumFileSize) + " bytes");
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) return refused("not valid JSON");
    if (!document.is_object()) return refused("not a JSON object");
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() || version->get<long long>() != kVersion) {
        return refused("unknown version");
    }
    const auto list = document.find("requests");
    if (list == document.end() || !list->is_array()) return refused("no list of requests");
    // Too many entries refuses the whole file, unlike a malformed entry, which is only skipped.
    if (list->size() > kMaximumRequests) return refused("more than " + std::to_string(kMaximumRequests) + " requests");
    std::vector<Request> requests;
    requests.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto request = readRequest((*list)[i]);
        if (!request) {
            // Reported by position in the array, for example `request 3 is malformed` for the
            // fourth.
            if (skipped) skipped->push_back("request " + std::to_string(i) + " is malformed");
            continue;
        }
        requests.push_back(std::move(*request));
    }
    return requests;
}

std::string PendingRequestsFile::serialize(const std::vector<Request>& requests) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& request : requests) {
        nlohmann::json trigger = nlohmann::json::object();
        const auto& t = request.trigger;
        // Only the parts that are set are written, and `readPart` reads absent ones back as
        // absent; `sound` is always written, empty or not.
        if (t.year) trigger["year"] = *t.year;
        if (t.month) trigger["month"] = *t.month;
        if (t.day) trigger["day"] = *t.day;
        if (t.weekday) trigger["weekday"] = *t.weekday;
        if (t.hour) trigger["hour"] = *t.hour;
        if (t.minute) trigger["minute"] = *t.minute;
        trigger["repeats"] = t.repeats;
        list.push_back({{"identifier", request.identifier},
                        {"body", request.body},
                        {"sound", request.sound},
                        {"trigger", trigger},
                        {"armedFrom", request.armedFrom.secondsSince2001()}});
    }
    // Texts that are not UTF-8 are written with replacement characters rather than failing the write.
    return nlohmann::json{{"version", kVersion}, {"requests", list}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace) +
           "\n";
}

core::Result<std::vector<Request>> PendingRequestsFile::read(std::vector<std::string>* skipped) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file yet means an empty list, not an error.
        if (errno == ENOENT) return std::vector<Request>{};
        return systemError("cannot read " + path_.string(), errno);
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return systemError("cannot read " + path_.string(), error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Reading stops one chunk past the limit, which is enough for `parse` to refuse the file
        // as too large.
        if (text.size() > kMaximumFileSize) break;
    }
    ::close(fd);
    return parse(text, skipped);
}

core::Result<void> PendingRequestsFile::write(const std::vector<Request>& requests) const {
    for (const auto& request : requests) {
        // Longer text would be refused by `readText` on the next read, so it is not written at
        // all.
        if (request.identifier.size() > kMaximumTextBytes || request.body.size() > kMaximumTextBytes ||
            request.sound.size() > kMaximumTextBytes) {
            return core::Error::make(kDomain, 3,
                                     "a request's text is longer than " + std::to_string(kMaximumTextBytes) + " bytes");
        }
    }
    core::Error error;
    if (!writeAtomically(path_, serialize(requests), error).empty()) return error;
    return core::Result<void>::success();
}

core::Result<void> PendingRequestsFile::update(const std::function<void(std::vector<Request>&)>& change) const {
    // Held from the read to the rename, so the app and the agent never interleave their
    // read-change-write cycles.
    const FileLock lock(path_);
    std::vector<std::string> skipped;
    auto requests = read(&skipped);
    // The current Unix time in whole seconds, appended to the path; used both when the file is
    // moved aside and when a copy is kept.
    const auto aside =
        path_.string() + ".corrupt-" + std::to_string(static_cast<long long>(core::Date::now().secondsSince1970()));
    if (!requests && requests.error().code == 1) {
        // A file this program cannot read is kept aside for a person to look at; the list starts again.
        if (::rename(path_.c_str(), aside.c_str()) != 0) return systemError("cannot move " + path_.string(), errno);
        requests = std::vector<Request>{};
        skipped.clear();
    }
    // System errors, such as a denied permission, return here without touching the file.
    if (!requests) return requests.error();
    auto changed = *requests;
    change(changed);
    // Nothing changed and nothing skipped: no write, so the file stays byte for byte as it was.
    if (changed == *requests && skipped.empty()) return core::Result<void>::success();
    // The requests that were skipped go from the list; the file as it was stays beside it.
    if (!skipped.empty() && ::link(path_.c_str(), aside.c_str()) != 0 && errno != EEXIST) {
        return systemError("cannot keep a copy of " + path_.string(), errno);
    }
    return write(changed);
}

}  // namespace notifications
