/*
 * Implements the typed settings. key() gives each PreferenceType its stored name, and the
 * constructor registers defaults and then migrates the legacy theme. Reads and writes go through
 * the two suites. shared() keeps a process-wide instance tied to the current standard suite and
 * creates a new one when that suite changes. Earlier instances are kept and never freed. Every
 * write helper funnels through write or writeData, which set the standard suite first and the
 * app-group suite second.
 */
#include "Preferences.h"

#include <mutex>

#include "core/SoftAssert.h"

namespace {

using Type = Preferences::PreferenceType;

// Guards both the instance list and current. Each shared() holds the mutex for its whole
// check-and-create.
struct SharedPreferences {
    std::mutex mutex;
    // Instances are kept for the process, so references handed out stay valid when the data folder changes.
    std::vector<std::unique_ptr<Preferences>> instances;
    Preferences* current = nullptr;
};

SharedPreferences& sharedPreferences() {
    static auto* shared = new SharedPreferences();  // never destroyed: read while the process ends
    return *shared;
}

}  // namespace

// A list longer than kPreferenceTypeCount fails to compile. A shorter one silently pads the array
// with sound, the zero case.
const std::array<Preferences::PreferenceType, Preferences::kPreferenceTypeCount>& Preferences::allPreferenceTypes() {
    static const std::array<PreferenceType, kPreferenceTypeCount> types = {
        Type::sound,
        Type::soundIndex,
        Type::vibration,
        Type::proximitySensor,
        Type::countdownTimer,
        Type::pushUpDetectionMethod,
        Type::customRestTimerValue,
        Type::customRestTimerEnabled,
        Type::hasOnboarded,
        Type::automaticPauseDetection,
        Type::pushUpBarMode,
        Type::voiceIdentifier,
        Type::themeColor,
        Type::hiddenUserIds,
        Type::duplicatePushUpPrevention,
        Type::dailyGoalEnabled,
        Type::weeklyGoalEnabled,
        Type::monthlyGoalEnabled,
        Type::yearlyGoalEnabled,
        Type::dailyGoal,
        Type::weeklyGoal,
        Type::monthlyGoal,
        Type::yearlyGoal,
        Type::hasInteractedWithGoalHint,
        Type::musicService,
        Type::exportDateRange,
        Type::exportOption,
        Type::leaderboardSegment,
        Type::friendLeaderboardTimeScope,
        Type::restorableWorkout,
        Type::game_center_enabled,
    };
    return types;
}

std::string_view Preferences::key(PreferenceType type) {
    switch (type) {
        case Type::sound:
            return "sound";
        case Type::soundIndex:
            return "soundIndex";
        case Type::vibration:
            return "vibration";
        case Type::proximitySensor:
            return "proximitySensor";
        case Type::countdownTimer:
            return "countdownTimer";
        case Type::pushUpDetectionMethod:
            return "pushUpDetectionMethod";
        case Type::customRestTimerValue:
            return "customRestTimerValue";
        case Type::customRestTimerEnabled:
            return "customRestTimerEnabled";
        case Type::hasOnboarded:
            return "hasOnboarded";
        case Type::automaticPauseDetection:
            return "automaticPauseDetection";
        case Type::pushUpBarMode:
            return "pushUpBarMode";
        case Type::voiceIdentifier:
            return "voiceIdentifier";
        case Type::themeColor:
            return "themeColor";
        case Type::hiddenUserIds:
            return "hiddenUserIds";
        case Type::duplicatePushUpPrevention:
            return "duplicatePushUpPrevention";
        case Type::dailyGoalEnabled:
            return "dailyGoalEnabled";
        case Type::weeklyGoalEnabled:
            return "weeklyGoalEnabled";
        case Type::monthlyGoalEnabled:
            return "monthlyGoalEnabled";
        case Type::yearlyGoalEnabled:
            return "yearlyGoalEnabled";
        case Type::dailyGoal:
            return "dailyGoal";
        case Type::weeklyGoal:
            return "weeklyGoal";
        case Type::monthlyGoal:
            return "monthlyGoal";
        case Type::yearlyGoal:
            return "yearlyGoal";
        case Type::hasInteractedWithGoalHint:
            return "hasInteractedWithGoalHint";
        case Type::musicService:
            return "musicService";
        case Type::exportDateRange:
            return "exportDateRange";
        case Type::exportOption:
            return "exportOption";
        case Type::leaderboardSegment:
            return "leaderboardSegment";
        case Type::friendLeaderboardTimeScope:
            return "friendLeaderboardTimeScope";
        case Type::restorableWorkout:
            return "restorableWorkout";
        case Type::game_center_enabled:
            return "game_center_enabled";
    }
    // Reached only for a value outside the enum's cases. It returns an empty key after the soft
    // assertion.
    PLIMSET_SOFT_ASSERT(false, "unknown preference type");
    return {};
}

Preferences& Preferences::shared() {
    SharedPreferences& shared = sharedPreferences();
    core::SettingsSuite& standard = core::SettingsSuite::standard();
    std::lock_guard lock(shared.mutex);
    // Compares the current instance's suite with standard() by address. A new standard suite, such
    // as one for a changed data folder, makes a new instance, while repeated calls reuse the same
    // one.
    if (shared.current == nullptr || &shared.current->defaults() != &standard) {
        shared.instances.push_back(
            std::make_unique<Preferences>(standard, core::SettingsSuite::group(), DeviceCapabilities::current()));
        shared.current = shared.instances.back().get();
    }
    return *shared.current;
}

void Preferences::resetSharedForTesting() {
    SharedPreferences& shared = sharedPreferences();
    std::lock_guard lock(shared.mutex);
    // Leaves instances alone, so references from earlier shared() calls stay valid.
    shared.current = nullptr;
}

Preferences::Preferences(core::SettingsSuite& defaults, core::SettingsSuite& appGroupDefaults,
                         std::shared_ptr<DeviceCapabilities> device)
    : defaults_(defaults),
      appGroupDefaults_(appGroupDefaults),
      device_(device ? std::move(device) : std::make_shared<NoSensorDeviceCapabilities>()) {
    // The argument is evaluated before registerDefaults runs. The detection method is therefore
    // chosen from the stored flag and the device first, then registered as the default for
    // pushUpDetectionMethod.
    defaults_.registerDefaults(registeredDefaults(defaultDetectionMethod()));
    migrateLegacyThemeColor();
}

nlohmann::json Preferences::registeredDefaults(PushUpDetectionMethod detectionMethod) {
    // Only these keys get defaults. Text, list and goal-count settings such as themeColor or
    // dailyGoal have none, so reading them before any write gives whatever the suite returns for a
    // missing key.
    return {
        {"sound", true},
        {"soundIndex", 1},
        {"vibration", true},
        {"proximitySensor", false},
        {"countdownTimer", true},
        {"customRestTimerValue", 4},
        {"customRestTimerEnabled", false},
        {"pushUpDetectionMethod", detectionMethod.rawValue()},
        {"hasOnboarded", false},
        {"automaticPauseDetection", true},
        {"pushUpBarMode", false},
        {"duplicatePushUpPrevention", false},
        {"dailyGoalEnabled", false},
        {"weeklyGoalEnabled", false},
        {"monthlyGoalEnabled", false},
        {"yearlyGoalEnabled", false},
        {"hasInteractedWithGoalHint", false},
        {"musicService", 0},
        {"game_center_enabled", true},
    };
}

PushUpDetectionMethod Preferences::defaultDetectionMethod() const {
    // A stored legacy proximitySensor flag wins over what the device supports.
    if (defaults_.boolValue(std::string(key(Type::proximitySensor)))) {
        return PushUpDetectionMethod::proximitySensor;
    }
    if (device_->isFaceTrackingSupported()) {
        return PushUpDetectionMethod::faceDetection;
    }
    if (device_->isProximityMonitoringEnabled()) {
        return PushUpDetectionMethod::proximitySensor;  // monitoring stays on
    }
    // Probes the sensor by turning monitoring on, reading back whether it stayed on, then turning
    // it off again. For example, a device without the sensor reads false and yields none.
    device_->setProximityMonitoringEnabled(true);
    const bool available = device_->isProximityMonitoringEnabled();
    device_->setProximityMonitoringEnabled(false);
    return available ? PushUpDetectionMethod::proximitySensor : PushUpDetectionMethod::none;
}

void Preferences::migrateLegacyThemeColor() {
    const std::string legacyKey(kLegacyThemeColorKey);
    // Migrates only when stringValue finds something under the legacy key. Once the migration has
    // removed the key, later constructions return here.
    if (!defaults_.stringValue(legacyKey)) {
        return;
    }
    const long long index = defaults_.integerValue(legacyKey);
    const auto& themes = ColorTheme::allCases();
    // Index 3 gives pink, the fourth case. A negative or too-large index, such as 7, gives blue.
    const ColorTheme theme = index >= 0 && index < static_cast<long long>(themes.size())
                                 ? themes[static_cast<std::size_t>(index)]
                                 : ColorTheme(ColorTheme::blue);
    // Writes through setString so the widget's suite gets the name too. The legacy key is then
    // removed from the standard suite only.
    setString(theme.rawValue(), Type::themeColor);
    defaults_.removeValue(legacyKey);
}

// --- reads

bool Preferences::boolValue(PreferenceType type) const { return defaults_.boolValue(std::string(key(type))); }

long long Preferences::integer(PreferenceType type) const { return defaults_.integerValue(std::string(key(type))); }

std::optional<std::string> Preferences::string(PreferenceType type) const {
    auto text = defaults_.stringValue(std::string(key(type)));
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::vector<std::string>> Preferences::stringArray(PreferenceType type) const {
    return defaults_.stringArrayValue(std::string(key(type)));
}

std::optional<std::vector<std::uint8_t>> Preferences::data(PreferenceType type) const {
    return defaults_.dataValue(std::string(key(type)));
}

RGBAColor Preferences::themeColor() const {
    const std::string name = string(Type::themeColor).value_or("");
    // For example, a stored "Teal" fails the case-sensitive match and gives blue's colour.
    return ColorTheme::fromRawValue(name).value_or(ColorTheme::blue).color();
}

// --- writes

void Preferences::write(PreferenceType type, const nlohmann::json& value) {
    const std::string name(key(type));
    // The same JSON value goes to both suites, so the widget reads the same type the app wrote.
    defaults_.setValue(name, value);
    appGroupDefaults_.setValue(name, value);
}

void Preferences::writeData(PreferenceType type, const std::vector<std::uint8_t>& bytes) {
    const std::string name(key(type));
    defaults_.setData(name, bytes);
    appGroupDefaults_.setData(name, bytes);
}

// Converts to std::string so the stored JSON value is a string rather than a view.
void Preferences::setString(std::string_view value, PreferenceType type) { write(type, std::string(value)); }

void Preferences::setBool(bool value, PreferenceType type) { write(type, value); }

void Preferences::setInteger(long long value, PreferenceType type) { write(type, value); }

void Preferences::removeValue(PreferenceType type) {
    const std::string name(key(type));
    // Removed from both suites, so the widget does not keep a value the app no longer has.
    defaults_.removeValue(name);
    appGroupDefaults_.removeValue(name);
}
