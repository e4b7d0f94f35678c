#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Date.h"

namespace core {

// Where analytics events and user properties go. Called from any thread; implementations lock what they share.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual void logEvent(const std::string& name, const nlohmann::json& parameters, Date time) = 0;
    virtual void setUserProperty(const std::string& name, const std::string& value, Date time) = 0;
};

// Appends one JSON line per call to a log file: {"time": ISO-8601 UTC, "event": name, "parameters": {...}} or
// {"time": ..., "userProperty": name, "value": text}. Without a fixed file, it writes
// `<dataFolder>/analytics.jsonl`, resolved at each call. A failed write is dropped: reporting never fails.
class FileAnalyticsSink final : public AnalyticsSink {
public:
    FileAnalyticsSink() = default;
    explicit FileAnalyticsSink(std::filesystem::path file) : file_(std::move(file)) {}

    void logEvent(const std::string& name, const nlohmann::json& parameters, Date time) override;
    void setUserProperty(const std::string& name, const std::string& value, Date time) override;

    static std::filesystem::path defaultFile();

private:
    void append(const nlohmann::json& line);

    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
};

// Keeps what it receives, for tests.
class RecordingAnalyticsSink final : public AnalyticsSink {
public:
    struct Event {
        std::string name;
        nlohmann::json parameters;
    };

    void logEvent(const std::string& name, const nlohmann::json& parameters, Date time) override;
    void setUserProperty(const std::string& name, const std::string& value, Date time) override;

    std::vector<Event> events() const;
    // The events of one name, in the order they came.
    std::vector<Event> events(std::string_view name) const;
    // (name, value) pairs in the order they were set.
    std::vector<std::pair<std::string, std::string>> userProperties() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, std::string>> userProperties_;
};

// The app-wide analytics logger. Safe from any thread. Every text it passes on has the user's home folder
// replaced by "~", so that no event carries a personal path.
class Analytics {
public:
    static Analytics& shared();

    void logEvent(const std::string& name, const nlohmann::json& parameters = nlohmann::json::object());
    void setUserProperty(const std::string& name, const std::string& value);

    // Replaces the sink (nullptr drops everything); returns the previous one.
    std::shared_ptr<AnalyticsSink> setSink(std::shared_ptr<AnalyticsSink> sink);

    // `text` with each occurrence of the home folder (as a whole path component) replaced by "~".
    static std::string scrubbed(std::string_view text);
    static nlohmann::json scrubbedValue(const nlohmann::json& value);

private:
    Analytics();
    std::shared_ptr<AnalyticsSink> sink() const;

    mutable std::mutex mutex_;
    std::shared_ptr<AnalyticsSink> sink_;
};

}  // namespace core
