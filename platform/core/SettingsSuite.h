#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A settings suite: key-value settings kept in one JSON file, shared by every part of the process.
//
// - Registered defaults are volatile: they answer reads of keys that hold no stored value, are never written
//   and never override a stored value.
// - Every change rewrites the file atomically (a temporary file in the same folder, flushed to disk, then
//   renamed over the old one), so a reader in another process sees either the old or the new file.
// - Reads notice when another process replaced the file and load it again.
// - A file that cannot be read or parsed is reported (analytics event "settingsFileUnreadable" with the file's
//   base name and the error), moved aside as `<name>.corrupt-<UTC time>`, and the suite starts empty; the
//   broken file is never overwritten. If it cannot be moved aside, the suite keeps changes in memory only. A
//   file nested deeper than the suite ever writes, or larger than `kMaxFileSize`, counts as unreadable.
// - A write that fails (a full disk, a read-only folder) is reported once (analytics event
//   "settingsFileUnwritable"); the last good file stays as it is, the value holds in memory for this run, and
//   the next change tries again to write everything not yet on disk. After a write succeeds, the next failure is
//   reported again.
// - Temporary files that a writer left behind when its process ended mid-write are removed when the suite is
//   first used.
// - Safe to use from any thread.
class SettingsSuite {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The largest file a suite reads: far above what the app stores (an unfinished workout of thousands of
    // push-ups is a few hundred kilobytes), and small enough that reading it takes a moment, not seconds.
    static constexpr std::uintmax_t kMaxFileSize = 8 * 1024 * 1024;

    explicit SettingsSuite(std::filesystem::path file);
    SettingsSuite(const SettingsSuite&) = delete;
    SettingsSuite& operator=(const SettingsSuite&) = delete;

    // The app's own suite: `<dataFolder>/settings/standard.json`.
    static SettingsSuite& standard();
    // The app-group suite that the widget reads from its own process: `<groupFolder>/settings.json`.
    static SettingsSuite& group();
    // Both shared suites follow the data folder: a new `PLIMSET_HOME` gives other instances. This makes every
    // shared suite created so far forget its registered defaults and read its file again, as a new process
    // would. References handed out stay valid.
    static void reloadAllForTesting();

    const std::filesystem::path& file() const { return file_; }

    // Registers the members of a JSON object as defaults (a later registration of a key replaces the earlier).
    void registerDefaults(const nlohmann::json& object);

    // The stored value of the key, else its registered default, else nothing.
    std::optional<nlohmann::json> value(const std::string& key) const;
    // Text; a stored number gives its digits, a Boolean "1" or "0"; other kinds give nothing.
    std::optional<std::string> stringValue(const std::string& key) const;
    // 0 when missing; a Boolean gives 0 or 1; a text gives the number its leading digits spell (0 if none);
    // a fractional number is truncated toward zero.
    long long integerValue(const std::string& key) const;
    // false when missing; a number is true when not zero; a text is true for "true"/"yes" (any case) or a
    // leading non-zero integer.
    bool boolValue(const std::string& key) const;
    // 0 when missing; a Boolean gives 0 or 1; a text gives the number it starts with (0 if none).
    double doubleValue(const std::string& key) const;
    // Bytes stored with setData; anything else gives nothing.
    std::optional<Bytes> dataValue(const std::string& key) const;
    // An array whose elements are all texts; anything else gives nothing.
    std::optional<std::vector<std::string>> stringArrayValue(const std::string& key) const;

    // Stores a value (a JSON null removes the key).
    void setValue(const std::string& key, nlohmann::json value);
    // Stores bytes as {"@type": "data", "base64": "..."}, so that data stays distinguishable from text.
    void setData(const std::string& key, const Bytes& bytes);
    void removeValue(const std::string& key);

    // The tagged form of bytes as stored, and its reading (nothing when `value` is not that form).
    static nlohmann::json encodedData(const Bytes& bytes);
    static std::optional<Bytes> decodedData(const nlohmann::json& value);

    // The settings held by a file's bytes: a JSON object. Nothing (the reason in `error`) for anything else.
    static std::optional<nlohmann::json> parseFile(std::string_view bytes, std::string& error);

private:
    struct FileIdentity {
        bool exists = false;
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::uintmax_t size = 0;
        long long modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Report {
        std::string event;
        nlohmann::json parameters;
    };

    static FileIdentity identityOf(const std::filesystem::path& file);
    static void send(std::vector<Report>& reports);
    void refreshLocked(std::vector<Report>& reports) const;
    void loadLocked(std::vector<Report>& reports) const;
    void applyPendingLocked() const;
    void writeLocked(std::vector<Report>& reports);
    std::optional<nlohmann::json> lookupLocked(const std::string& key) const;
    void change(const std::string& key, std::optional<nlohmann::json> value);
    void reset();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json defaults_ = nlohmann::json::object();
    mutable std::optional<FileIdentity> loaded_;  // the file as last read or written; none: not read yet
    mutable bool writable_ = true;
    mutable bool opened_ = false;  // abandoned temporary files removed
    // Changes not yet on disk because their write failed (none: the key was removed), kept over reloads.
    std::map<std::string, std::optional<nlohmann::json>> pending_;
    bool unwritableReported_ = false;  // the failing writes since the last good one are reported
};

}  // namespace core
