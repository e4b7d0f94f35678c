/*
 * Keeps key/value settings as one JSON object per file, shared by every caller through a
 * process-wide registry and guarded by each suite's mutex. Every read and change first refreshes:
 * when the file's identity (device, inode, size, modification time) differs from the one loaded,
 * the file is parsed again through a depth-bounded builder, and an unreadable file is renamed
 * aside and reported. A change is applied on top of the freshest file, recorded as pending, and
 * the whole object is written through a temporary file and a rename. Pending changes are replayed
 * after each reload until a write succeeds. Analytics reports are gathered under the lock and sent
 * only after it is released.
 */
#include "SettingsSuite.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <variant>

#include "core/Analytics.h"
#include "core/Container.h"
#include "core/Date.h"

namespace core {
namespace {

// Analytics event names for the two file failures; each report carries the file's name and the
// error text.
constexpr const char* kUnreadableEvent = "settingsFileUnreadable";
constexpr const char* kUnwritableEvent = "settingsFileUnwritable";

// The app's values nest two levels deep at most (the file's object, then a tagged date or data, or a list of
// texts); a file nested deeper than this was not written by a settings suite and is treated as unreadable. The
// bound also keeps every later walk of the stored values (writing, copying) to a shallow recursion.
constexpr std::size_t kMaxDepth = 16;

// Builds the document through the library's own builder, refusing to open a level beyond kMaxDepth. The parser
// itself keeps its levels on the heap, and a document is destroyed without recursion, so the bound is what keeps
// a hostile file from exhausting the stack.
class DepthLimitedBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The second argument turns exceptions off, so a syntax error comes back as a false return
    // through parse_error instead.
    explicit DepthLimitedBuilder(nlohmann::json& result) : builder_(result, false) {}

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) override { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        return builder_.number_float(value, text);
    }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    // enter() counts first, so the builder never sees the level that crosses the bound, and
    // parsing stops there.
    bool start_object(std::size_t elements) override { return enter() && builder_.start_object(elements); }
    bool key(string_t& value) override { return builder_.key(value); }
    bool end_object() override {
        // Only levels that were entered reach their end, so the count goes back to zero at the end
        // of a document that was read.
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t elements) override { return enter() && builder_.start_array(elements); }
    bool end_array() override {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        // Set only for syntax errors; a depth refusal ends parsing without reaching this, so its
        // message stays.
        error_ = "not valid JSON";
        return builder_.parse_error(position, token, error);
    }

    // Why the text was refused; empty when it was read.
    const std::string& error() const { return error_; }

private:
    bool enter() {
        // With kMaxDepth at 16, a document 16 levels deep is read and the 17th nested object or
        // array is refused.
        if (++depth_ > kMaxDepth) {
            error_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder_;
    std::size_t depth_ = 0;
    std::string error_;
};

// The document in `text`, or why there is none.
std::variant<nlohmann::json, std::string> parsedDocument(const std::string& text) {
    nlohmann::json result;
    DepthLimitedBuilder builder(result);
    // A false return with no message is reported as invalid JSON, so the caller always gets a
    // reason.
    if (!nlohmann::json::sax_parse(text, &builder) || !builder.error().empty()) {
        return builder.error().empty() ? std::string("not valid JSON") : builder.error();
    }
    return result;
}

// The name of a temporary file that a write of `file` uses: `.<name>.<process id>.<counter>.tmp`.
std::string temporaryPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + "."; }

// Removes the temporary files that a write of `file` left behind when its process ended before the rename. A
// temporary file of a process still running (this one included) may be a write in progress and stays.
void removeAbandonedTemporaries(const std::filesystem::path& file) {
    const std::string prefix = temporaryPrefix(file);
    std::error_code error;
    std::filesystem::directory_iterator entries(file.parent_path(), error);
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Needs more than the prefix plus ".tmp" so that a middle remains; for settings.json,
        // ".settings.json.4312.7.tmp" gives the middle "4312.7".
        if (name.size() <= prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp")) {
            continue;
        }
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);  // <pid>.<counter>
        const std::size_t dot = middle.find('.');
        if (dot == std::string_view::npos) {
            continue;
        }
        long long pid = 0;
        // Only the digits before the first dot are read as the pid; the counter after it is not
        // checked.
        const auto [end, parseError] = std::from_chars(middle.data(), middle.data() + dot, pid);
        // A name whose pid part is not a whole positive int, such as ".settings.json.x.1.tmp",
        // leaves the file alone.
        if (parseError != std::errc() || end != middle.data() + dot || pid <= 0 || pid > INT_MAX) {
            continue;
        }
        // Signal 0 only probes for the process: only ESRCH proves it is gone, so success and EPERM
        // both keep the file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;  // the writer still runs (or belongs to someone else)
        }
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
}

std::string_view trimmedLeft(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    return text;
}

// Reads a leading signed integer, stops at the first non-digit and clamps on overflow: " 42abc"
// gives 42, "-99999999999999999999" gives LLONG_MIN, and "abc" gives 0.
long long integerOfText(std::string_view text) {
    text = trimmedLeft(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // Checked before multiplying, so result * 10 + digit never overflows: with result
        // 922337203685477580 and digit 8, the bound (LLONG_MAX - 8) / 10 is 922337203685477579, so
        // the result clamps, while digit 7 still fits exactly.
        if (result > (LLONG_MAX - digit) / 10) {
            return negative ? LLONG_MIN : LLONG_MAX;
        }
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

// from_chars accepts no leading '+' or whitespace, hence the trimming; "3.5kg" gives 3.5, and
// unreadable or out-of-range text gives 0.
double doubleOfText(std::string_view text) {
    text = trimmedLeft(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    (void)end;
    return error == std::errc() ? result : 0.0;
}

long long integerOfDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds lie just below LLONG_MAX (about 9.22e18), so the cast below stays in range;
    // infinities clamp here as well.
    if (value >= 9.2e18) {
        return LLONG_MAX;
    }
    if (value <= -9.2e18) {
        return LLONG_MIN;
    }
    return static_cast<long long>(value);
}

std::string textOfDouble(double value) {
    // Whole values under 1e15 print with no fraction (3.0 gives "3"); other values take to_chars'
    // shortest form that reads back exactly, e.g. 0.1 gives "0.1".
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string compactUtcTime(Date time) {
    // Floored, so a fractional time, including one before 1970, falls in the second that contains
    // it.
    const auto t = static_cast<std::time_t>(std::floor(time.secondsSince1970()));
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buffer[32];
    // A UTC stamp without separators, so it can go into a file name.
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

std::string errnoText(int error) { return std::strerror(error); }

// Writes `text` to `file` through a temporary file in the same folder; empty result on success, else the error.
std::string writeAtomically(const std::filesystem::path& file, const std::string& text) {
    // Shared by all suites and threads, so two writes from this process never choose the same
    // temporary name.
    static std::atomic<unsigned> counter{0};
    std::error_code folderError;
    // An error here is left for open() to report, which fails when the folder is still missing.
    std::filesystem::create_directories(file.parent_path(), folderError);
    const std::filesystem::path temporary = file.parent_path() / (temporaryPrefix(file) + std::to_string(::getpid()) +
                                                                  "." + std::to_string(counter.fetch_add(1)) + ".tmp");
    // O_EXCL refuses an existing name rather than writing into another write's temporary file;
    // 0600 keeps the file to its owner.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "cannot create a temporary file: " + errnoText(errno);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        // A write interrupted by a signal is retried; a short write advances and the loop writes
        // the rest.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero return counts as a failure too, so the loop cannot spin; the partial temporary
        // file is removed.
        if (written <= 0) {
            const std::string error = "cannot write: " + errnoText(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The data reaches the disk before the rename, so after a crash the file holds either the old
    // text or the whole new text.
    if (::fsync(fd) != 0) {
        const std::string error = "cannot flush: " + errnoText(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    }
    ::close(fd);
    // rename replaces the target in one step within one folder, so a reader sees the old file or
    // the new one, never part of one.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string error = "cannot replace the file: " + errnoText(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    // Make the rename itself durable.
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

// The shared suites, one per file, kept for the life of the process so that references stay valid.
struct Registry {
    std::mutex mutex;
    std::map<std::filesystem::path, std::unique_ptr<SettingsSuite>> suites;

    SettingsSuite& suite(const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        // operator[] makes an empty slot for a new path; paths are compared as given, so two
        // spellings of one file get two suites.
        auto& slot = suites[file];
        if (!slot) {
            // Created under the registry lock, so callers racing for one path get the same suite.
            slot = std::make_unique<SettingsSuite>(file);
        }
        return *slot;
    }
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: suites may be used while the process ends
    return *instance;
}

}  // namespace

SettingsSuite::SettingsSuite(std::filesystem::path file) : file_(std::move(file)) {}

SettingsSuite& SettingsSuite::standard() {
    // Every call resolves to the same registry entry, so all callers share one suite for this
    // file.
    return registry().suite(Container::dataFolder() / "settings" / "standard.json");
}

SettingsSuite& SettingsSuite::group() { return registry().suite(Container::groupFolder() / "settings.json"); }

void SettingsSuite::reloadAllForTesting() {
    Registry& shared = registry();
    // The registry lock is held across every reset, so no suite is created meanwhile; each reset
    // then takes its own suite's mutex.
    std::lock_guard lock(shared.mutex);
    for (auto& [file, suite] : shared.suites) {
        suite->reset();
    }
}

void SettingsSuite::reset() {
    std::lock_guard lock(mutex_);
    // Everything is forgotten, including the loaded identity and the opened flag, so the next
    // access reloads the file and sweeps abandoned temporaries again.
    stored_ = nlohmann::json::object();
    defaults_ = nlohmann::json::object();
    loaded_.reset();
    writable_ = true;
    opened_ = false;
    pending_.clear();
    unwritableReported_ = false;
}

// --- data encoding

nlohmann::json SettingsSuite::encodedData(const Bytes& bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Bytes are stored as a two-key object tagged "data", with the base64 text beside the tag,
    // which decodedData recognises.
    return {{"@type", "data"}, {"base64", raw.toBase64().toStdString()}};
}

std::optional<SettingsSuite::Bytes> SettingsSuite::decodedData(const nlohmann::json& value) {
    // Exactly the two keys that encodedData writes are required, so an ordinary object that merely
    // has a base64 key is not taken for data.
    if (!value.is_object() || value.size() != 2 || value.value("@type", "") != "data" || !value.contains("base64") ||
        !value["base64"].is_string()) {
        return std::nullopt;
    }
    const std::string& text = value["base64"].get_ref<const std::string&>();
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QByteArray& raw = *decoded;
    return Bytes(reinterpret_cast<const std::uint8_t*>(raw.constData()),
                 reinterpret_cast<const std::uint8_t*>(raw.constData()) + raw.size());
}

// --- file handling

SettingsSuite::FileIdentity SettingsSuite::identityOf(const std::filesystem::path& file) {
    struct stat info {};
    // A missing file, or one that cannot be examined, gives the default identity, whose exists is
    // false.
    if (::stat(file.c_str(), &info) != 0) {
        return {};
    }
    FileIdentity identity;
    identity.exists = true;
    identity.device = static_cast<std::uintmax_t>(info.st_dev);
    identity.inode = static_cast<std::uintmax_t>(info.st_ino);
    identity.size = static_cast<std::uintmax_t>(info.st_size);
    // Nanoseconds let a rewrite within the same second show as a change, alongside inode and size.
    identity.modifiedNanoseconds =
        static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + static_cast<long long>(info.st_mtim.tv_nsec);
    return identity;
}

void SettingsSuite::send(std::vector<Report>& reports) {
    for (Report& report : reports) {
        // Runs only after the suite's mutex has been released, so analytics work stays out of the
        // locked section.
        Analytics::shared().logEvent(report.event, report.parameters);
    }
    reports.clear();
}

void SettingsSuite::refreshLocked(std::vector<Report>& reports) const {
    if (!writable_) {
        return;  // a broken file stays where it is; the suite lives in memory until the next reload
    }
    if (!opened_) {
        // Set before the sweep, so the sweep runs once per suite until the next reset.
        opened_ = true;
        removeAbandonedTemporaries(file_);
    }
    // Compared by identity, not by content: a replacement by another process changes the inode or
    // the time and causes a reload, and an unchanged file is not read again.
    if (!loaded_ || identityOf(file_) != *loaded_) {
        loadLocked(reports);
    }
}

void SettingsSuite::applyPendingLocked() const {
    for (const auto& [key, value] : pending_) {
        if (value) {
            // Replays unsaved changes over the freshly loaded file, so a change made here wins
            // over the file's value until a write succeeds.
            stored_[key] = *value;
        } else {
            stored_.erase(key);
        }
    }
}

// Tells two failures apart: invalid or too-deeply nested JSON, and valid JSON whose top level is
// not an object (an array or a number, say).
std::optional<nlohmann::json> SettingsSuite::parseFile(std::string_view bytes, std::string& error) {
    auto parsed = parsedDocument(std::string(bytes));
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        error = std::move(*problem);
        return std::nullopt;
    }
    if (!std::get<nlohmann::json>(parsed).is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    return std::move(std::get<nlohmann::json>(parsed));
}

void SettingsSuite::loadLocked(std::vector<Report>& reports) const {
    // Cleared first, so every path out leaves either the file's contents or an empty object, never
    // the old values.
    stored_ = nlohmann::json::object();
    const FileIdentity identity = identityOf(file_);
    // Recorded before reading, so a file that is replaced during the read differs from this
    // identity at the next refresh.
    loaded_ = identity;
    // A missing file is an empty suite, not an error; pending changes still apply.
    if (!identity.exists) {
        applyPendingLocked();
        return;
    }
    std::string error;
    // The size from stat is checked before reading, so an oversized file is never read into
    // memory.
    if (identity.size > kMaxFileSize) {
        error = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    } else {
        std::ifstream input(file_, std::ios::binary);
        if (!input) {
            error = "cannot open: " + errnoText(errno);
        } else {
            std::ostringstream text;
            text << input.rdbuf();
            // Only bad() counts as failure; reaching the end of the file sets eof, not bad.
            if (input.bad()) {
                error = "cannot read";
            } else {
                if (std::optional<nlohmann::json> parsed = parseFile(text.str(), error)) {
                    stored_ = std::move(*parsed);
                    applyPendingLocked();
                    return;
                }
            }
        }
    }
    // Keep the broken file for inspection, under a name of its own; the suite starts empty.
    std::filesystem::path aside = file_;
    // The broken file's name with ".corrupt-" and a UTC stamp appended.
    aside += ".corrupt-" + compactUtcTime(Date::now());
    std::error_code ignored;  // a name the system refuses is no name in use: the rename then reports it
    // A name that is already taken, as after two corruptions within one second, gets -1, -2 and so
    // on appended until one is free.
    for (int attempt = 1; std::filesystem::exists(aside, ignored); ++attempt) {
        aside = file_;
        aside += ".corrupt-" + compactUtcTime(Date::now()) + "-" + std::to_string(attempt);
    }
    nlohmann::json parameters = {{"file", file_.filename().string()}, {"error", error}};
    if (::rename(file_.c_str(), aside.c_str()) == 0) {
        parameters["movedTo"] = aside.filename().string();
        // No file is left at the path, so the empty identity matches and the next refresh does not
        // reload; the next write creates the file again.
        loaded_ = FileIdentity{};
    } else {
        parameters["moveError"] = errnoText(errno);
        // When the broken file cannot be moved, writing is switched off so it is never
        // overwritten, and refresh stops reading it.
        writable_ = false;
    }
    applyPendingLocked();
    // Queued, not sent: the caller sends it once the mutex is released.
    reports.push_back({kUnreadableEvent, std::move(parameters)});
}

void SettingsSuite::writeLocked(std::vector<Report>& reports) {
    // Off only after a broken file could not be moved aside; until a reset, changes then live only
    // in memory.
    if (!writable_) {
        return;
    }
    // Two-space indent and a final newline; non-ASCII text is written as UTF-8 rather than
    // escaped, and invalid UTF-8 is replaced instead of throwing.
    const std::string text = stored_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const std::string error = writeAtomically(file_, text);
    if (!error.empty()) {
        // The last good file stays as it is; the changes since then live on in memory (and over a file that
        // another process writes meanwhile) and go to disk with the next write that succeeds.
        if (!unwritableReported_) {
            // Reported once per run of failures; a later success clears the flag, so the next
            // failure is reported again.
            unwritableReported_ = true;
            reports.push_back({kUnwritableEvent, {{"file", file_.filename().string()}, {"error", error}}});
        }
        return;
    }
    // The file now holds every change, so nothing needs to be replayed.
    pending_.clear();
    unwritableReported_ = false;
    // Takes the new file's identity, so the next refresh does not read again what was just
    // written.
    loaded_ = identityOf(file_);
}

// --- reads

std::optional<nlohmann::json> SettingsSuite::lookupLocked(const std::string& key) const {
    // Stored values shadow registered defaults; defaults live only in memory and are never written
    // to the file.
    if (auto found = stored_.find(key); found != stored_.end()) {
        return *found;
    }
    if (auto found = defaults_.find(key); found != defaults_.end()) {
        return *found;
    }
    return std::nullopt;
}

void SettingsSuite::registerDefaults(const nlohmann::json& object) {
    // A value that is not an object is ignored; keys merge into the earlier defaults, with later
    // values replacing earlier ones.
    if (!object.is_object()) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto it = object.begin(); it != object.end(); ++it) {
        defaults_[it.key()] = it.value();
    }
}

std::optional<nlohmann::json> SettingsSuite::value(const std::string& key) const {
    // Reports are collected under the lock and sent once it has been released.
    std::vector<Report> reports;
    std::optional<nlohmann::json> result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(reports);
        result = lookupLocked(key);
    }
    send(reports);
    return result;
}

std::optional<std::string> SettingsSuite::stringValue(const std::string& key) const {
    const auto found = value(key);
    if (!found) {
        return std::nullopt;
    }
    const nlohmann::json& v = *found;
    if (v.is_string()) {
        return v.get<std::string>();
    }
    // The library reports unsigned values as integers too, so signed values are picked out here
    // and unsigned ones handled next.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return std::to_string(v.get<long long>());
    }
    if (v.is_number_unsigned()) {
        return std::to_string(v.get<unsigned long long>());
    }
    if (v.is_number_float()) {
        return textOfDouble(v.get<double>());
    }
    if (v.is_boolean()) {
        // true gives "1" and false gives "0"; arrays, objects and null give none.
        return v.get<bool>() ? "1" : "0";
    }
    return std::nullopt;
}

long long SettingsSuite::integerValue(const std::string& key) const {
    const auto found = value(key);
    if (!found) {
        return 0;
    }
    const nlohmann::json& v = *found;
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        // Values above LLONG_MAX clamp rather than wrap: 18446744073709551615 gives LLONG_MAX.
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer()) {
        return v.get<long long>();
    }
    if (v.is_number_float()) {
        // 3.9 gives 3 (truncated toward zero), and NaN gives 0.
        return integerOfDouble(v.get<double>());
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? 1 : 0;
    }
    if (v.is_string()) {
        // " 12px" gives 12; text without leading digits gives 0.
        return integerOfText(v.get_ref<const std::string&>());
    }
    return 0;
}

bool SettingsSuite::boolValue(const std::string& key) const {
    const auto found = value(key);
    if (!found) {
        return false;
    }
    const nlohmann::json& v = *found;
    if (v.is_boolean()) {
        return v.get<bool>();
    }
    if (v.is_number_float()) {
        return v.get<double>() != 0.0;
    }
    if (v.is_number_unsigned()) {
        return v.get<unsigned long long>() != 0;
    }
    if (v.is_number_integer()) {
        return v.get<long long>() != 0;
    }
    if (v.is_string()) {
        std::string text(trimmedLeft(v.get_ref<const std::string&>()));
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // After lowercasing, "TRUE" and "Yes" are true, "2" and "-1" are true through their
        // number, and "no", "false" and "abc" are false.
        return text == "true" || text == "yes" || integerOfText(text) != 0;
    }
    return false;
}

double SettingsSuite::doubleValue(const std::string& key) const {
    const auto found = value(key);
    if (!found) {
        return 0;
    }
    const nlohmann::json& v = *found;
    if (v.is_number()) {
        // Integer and unsigned values convert to double as well; very large integers may lose
        // precision.
        return v.get<double>();
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? 1.0 : 0.0;
    }
    if (v.is_string()) {
        // "2.5" gives 2.5; unreadable text gives 0.
        return doubleOfText(v.get_ref<const std::string&>());
    }
    return 0;
}

std::optional<SettingsSuite::Bytes> SettingsSuite::dataValue(const std::string& key) const {
    const auto found = value(key);
    // Only values in setData's tagged form come back as bytes; any other value gives none.
    return found ? decodedData(*found) : std::nullopt;
}

std::optional<std::vector<std::string>> SettingsSuite::stringArrayValue(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (const auto& element : *found) {
        if (!element.is_string()) {
            // A single element that is not a string makes the whole value none, not a shorter
            // list.
            return std::nullopt;
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

// --- writes

void SettingsSuite::change(const std::string& key, std::optional<nlohmann::json> value) {
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(reports);  // build on what another process may have written meanwhile
        // Removing an absent key is no change: nothing becomes pending and nothing is written.
        bool changed = true;
        if (value) {
            // Setting always counts as a change, even to the same value, so the file is always
            // written.
            stored_[key] = *value;
        } else {
            changed = stored_.erase(key) > 0;
        }
        if (changed) {
            // Recorded before the write; if the write fails, the change stays pending and is
            // replayed over any reload.
            pending_[key] = std::move(value);
            // Writes the whole object, not only this key.
            writeLocked(reports);
        }
    }
    send(reports);
}

void SettingsSuite::setValue(const std::string& key, nlohmann::json value) {
    if (value.is_null()) {
        // A JSON null removes the key instead of storing null.
        change(key, std::nullopt);
    } else {
        change(key, std::move(value));
    }
}

// Goes through the same change path as setValue, stored as the tagged base64 object.
void SettingsSuite::setData(const std::string& key, const Bytes& bytes) { change(key, encodedData(bytes)); }

void SettingsSuite::removeValue(const std::string& key) { change(key, std::nullopt); }

}  // namespace core
