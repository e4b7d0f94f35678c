#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The names of the analytics events the app logs. Each event is logged at its call site with its own
// parameters; "Custom-Error" comes only from `BackendHelper::logError`.
class AnalyticsEvent {
public:
    enum Value {
        customError,      // "Custom-Error": the caller's parameters plus "f" (source file) and "ln" (line)
        finishedWorkout,  // "push_ups", "sets", "timeInterval"
        playMusic,
        pauseMusic,
        themeChanged,  // "color"
        themeSetCustomImage,
        share,
        exportData,
        authError,                          // the failing step carrying the error, "localizedDescription"
        coreDataLoadPersistentStoresError,  // "error", "reason", "options", "domain", "code", "suggestion", "userInfo"
        coreDataFailedToFetchWorkouts,      // "error"
        coreDataFailedToSave,               // "error"
        iCloudAccessCheckError,             // "error"
        iCloudBadAccessStatus,              // "status"
        iCloudTimeout,
        onboardingCameraPermissions,  // "granted"
        serverRestoreBackupError,     // "error"
        healthKitError,               // "error", "info"
        localizeHelper,
    };
    static constexpr std::size_t kCount = 19;

    constexpr AnalyticsEvent(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }       // NOLINT(google-explicit-constructor)

    std::string_view rawValue() const;
    static std::optional<AnalyticsEvent> fromRawValue(std::string_view text);
    static const std::array<AnalyticsEvent, kCount>& allCases();

    // Logs the event through the app's analytics logger.
    static void log(AnalyticsEvent event, const nlohmann::json& parameters = nlohmann::json::object());

private:
    Value value_;
};
