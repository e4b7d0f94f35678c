#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ColorTheme.h"
#include "DeviceCapabilities.h"
#include "PushUpDetectionMethod.h"
#include "core/SettingsSuite.h"

// The app's typed settings over two suites: the standard suite of the app and the app-group suite that the
// widget reads from its own process. Reads come from the standard suite only; every write goes to the standard
// suite, then to the app-group suite, so that the widget's copy stays equal to the app's. Nothing is cached:
// each read sees the latest write. Safe from any thread.
class Preferences {
public:
    // One case per setting; the stored key is the case name.
    enum class PreferenceType {
        sound,
        soundIndex,
        vibration,
        proximitySensor,
        countdownTimer,
        pushUpDetectionMethod,
        customRestTimerValue,
        customRestTimerEnabled,
        hasOnboarded,
        automaticPauseDetection,
        pushUpBarMode,
        voiceIdentifier,
        themeColor,
        hiddenUserIds,
        duplicatePushUpPrevention,
        dailyGoalEnabled,
        weeklyGoalEnabled,
        monthlyGoalEnabled,
        yearlyGoalEnabled,
        dailyGoal,
        weeklyGoal,
        monthlyGoal,
        yearlyGoal,
        hasInteractedWithGoalHint,
        musicService,
        exportDateRange,
        exportOption,
        leaderboardSegment,
        friendLeaderboardTimeScope,
        restorableWorkout,
        game_center_enabled,
    };
    static constexpr std::size_t kPreferenceTypeCount = 31;

    // The numeric theme setting of earlier versions, migrated to `themeColor` when the settings open.
    static constexpr std::string_view kLegacyThemeColorKey = "backgroundColorKey";

    static const std::array<PreferenceType, kPreferenceTypeCount>& allPreferenceTypes();
    static std::string_view key(PreferenceType type);

    // The shared instance over `core::SettingsSuite::standard()` and `group()` and the device capabilities in
    // force, created on first use. A new data folder (tests) gives a new instance.
    static Preferences& shared();
    // Makes the next `shared()` create its instance again (registration and migration included).
    static void resetSharedForTesting();

    // Registers the defaults in `defaults` (choosing the detection method from `device`), then migrates the
    // legacy theme setting.
    Preferences(core::SettingsSuite& defaults, core::SettingsSuite& appGroupDefaults,
                std::shared_ptr<DeviceCapabilities> device);

    core::SettingsSuite& defaults() const { return defaults_; }
    core::SettingsSuite& appGroupDefaults() const { return appGroupDefaults_; }

    // Reads, from the standard suite.
    bool boolValue(PreferenceType type) const;
    long long integer(PreferenceType type) const;
    // The stored text; nothing when missing or empty.
    std::optional<std::string> string(PreferenceType type) const;
    std::optional<std::vector<std::string>> stringArray(PreferenceType type) const;
    std::optional<std::vector<std::uint8_t>> data(PreferenceType type) const;

    // Writes, to both suites.
    void setString(std::string_view value, PreferenceType type);
    void setBool(bool value, PreferenceType type);
    void setInteger(long long value, PreferenceType type);
    // Encodes the value as JSON (through its `to_json`) and stores the bytes; when encoding fails nothing is
    // written and the previous value stays.
    template <class T>
    void setEncodable(const T& value, PreferenceType type);
    void removeValue(PreferenceType type);

    // The colour of the stored theme; a missing, empty or unknown name gives blue.
    RGBAColor themeColor() const;

    // The detection method registered as default: the legacy `proximitySensor` flag, else face tracking when
    // supported, else the proximity sensor when monitoring is or can be enabled, else none (tap only).
    PushUpDetectionMethod defaultDetectionMethod() const;
    // The defaults registered in the standard suite, for the given default detection method.
    static nlohmann::json registeredDefaults(PushUpDetectionMethod detectionMethod);
    // Turns a legacy numeric theme into `themeColor` (both suites) and removes the legacy key.
    void migrateLegacyThemeColor();

private:
    void write(PreferenceType type, const nlohmann::json& value);
    void writeData(PreferenceType type, const std::vector<std::uint8_t>& bytes);

    core::SettingsSuite& defaults_;
    core::SettingsSuite& appGroupDefaults_;
    std::shared_ptr<DeviceCapabilities> device_;
};

template <class T>
void Preferences::setEncodable(const T& value, PreferenceType type) {
    std::string text;
    try {
        text = nlohmann::json(value).dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    writeData(type, std::vector<std::uint8_t>(text.begin(), text.end()));
}
