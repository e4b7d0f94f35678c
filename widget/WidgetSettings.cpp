/*
 * Keeps one Preferences object per settings file for the life of the process, and reads the theme
 * colour through it. A process-wide pair of maps, guarded by one mutex, holds each settings suite
 * and the Preferences built on it. The file path is worked out from the data folder on every call,
 * so a changed data folder yields a new pair while references handed out earlier stay valid.
 */
#include "WidgetSettings.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Container.h"
#include "core/SettingsSuite.h"
#include "model/DeviceCapabilities.h"

namespace tallyboard {
namespace {

// Both maps are keyed by the settings file's path, and each Preferences refers to the suite stored
// under the same key.
struct WidgetSettingsState {
    std::mutex mutex;
    // Kept for the process, so references handed out stay valid when the data folder changes.
    std::map<std::filesystem::path, std::unique_ptr<core::SettingsSuite>> suites;
    std::map<std::filesystem::path, std::unique_ptr<Preferences>> preferences;
};

WidgetSettingsState& widgetSettingsState() {
    // It is allocated with new and never deleted, so no destructor runs while the process ends.
    static auto* state = new WidgetSettingsState();  // never destroyed: read while the process ends
    return *state;
}

}  // namespace

Preferences& widgetPreferences() {
    WidgetSettingsState& state = widgetSettingsState();
    // The path is worked out on every call, so a new data folder gives a new key and a new
    // Preferences.
    const std::filesystem::path file = core::Container::dataFolder() / "settings" / "tallyboard.json";
    std::lock_guard lock(state.mutex);
    auto found = state.preferences.find(file);
    if (found != state.preferences.end()) return *found->second;
    // The suite goes into the map before Preferences is made on it, so the suite it refers to
    // lives as long as the process.
    auto& suite = state.suites[file];
    suite = std::make_unique<core::SettingsSuite>(file);
    auto made = std::make_unique<Preferences>(*suite, core::SettingsSuite::group(),
                                              std::make_shared<NoSensorDeviceCapabilities>());
    Preferences& preferences = *made;
    state.preferences[file] = std::move(made);
    return preferences;
}

ColorTheme widgetTheme(const Preferences& preferences) {
    const auto name = preferences.appGroupDefaults().stringValue(
        std::string(Preferences::key(Preferences::PreferenceType::themeColor)));
    // Any name that fromRawValue does not match, including a missing value, ends as blue.
    return ColorTheme::fromRawValue(name.value_or("")).value_or(ColorTheme::blue);
}

RGBAColor widgetThemeColor(const Preferences& preferences) {
    const ColorTheme theme = widgetTheme(preferences);
    const auto map = ColorTheme::colorMap();
    const auto found = map.find(theme);
    // The system blue, should the map ever lack a theme.
    return found != map.end() ? found->second : RGBAColor{0, 122, 255, 255};
}

}  // namespace tallyboard
