/*
 * Gives each analytics event its logged name, turns a name back into its event, and sends an event
 * with its parameters to core::Analytics' shared logger. fromRawValue walks allCases and compares
 * each name with rawValue. Because of that, the switch and the array must both cover every
 * enumerator.
 */
#include "AnalyticsEvent.h"

#include <string>

#include "core/Analytics.h"

std::string_view AnalyticsEvent::rawValue() const {
    switch (value_) {
        case customError:
            return "Custom-Error";
        case finishedWorkout:
            return "finishedWorkout";
        case playMusic:
            return "playMusic";
        case pauseMusic:
            return "pauseMusic";
        case themeChanged:
            return "themeChanged";
        case themeSetCustomImage:
            return "themeSetCustomImage";
        case share:
            return "share";
        case exportData:
            return "exportData";
        case authError:
            return "authError";
        case coreDataLoadPersistentStoresError:
            return "coreDataLoadPersistentStoresError";
        case coreDataFailedToFetchWorkouts:
            return "coreDataFailedToFetchWorkouts";
        case coreDataFailedToSave:
            return "coreDataFailedToSave";
        case iCloudAccessCheckError:
            return "iCloudAccessCheckError";
        case iCloudBadAccessStatus:
            return "iCloudBadAccessStatus";
        case iCloudTimeout:
            return "iCloudTimeout";
        case onboardingCameraPermissions:
            return "onboardingCameraPermissions";
        case serverRestoreBackupError:
            return "serverRestoreBackupError";
        case healthKitError:
            return "healthKitError";
        case localizeHelper:
            return "localizeHelper";
    }
    // This line is reached only for a value outside the enumerators, such as one cast from an
    // integer, and that value is logged as "Custom-Error".
    return "Custom-Error";
}

std::optional<AnalyticsEvent> AnalyticsEvent::fromRawValue(std::string_view text) {
    for (AnalyticsEvent event : allCases()) {
        // The match is exact and case-sensitive: "finishedWorkout" gives finishedWorkout, while
        // "FinishedWorkout" gives nullopt.
        if (event.rawValue() == text) {
            return event;
        }
    }
    return std::nullopt;
}

const std::array<AnalyticsEvent, AnalyticsEvent::kCount>& AnalyticsEvent::allCases() {
    // Every enumerator must be listed here, in the enum's order, and kCount must equal their
    // number; an event left out is never found by fromRawValue. The array is built once, on the
    // first call.
    static const std::array<AnalyticsEvent, kCount> cases = {
        customError,
        finishedWorkout,
        playMusic,
        pauseMusic,
        themeChanged,
        themeSetCustomImage,
        share,
        exportData,
        authError,
        coreDataLoadPersistentStoresError,
        coreDataFailedToFetchWorkouts,
        coreDataFailedToSave,
        iCloudAccessCheckError,
        iCloudBadAccessStatus,
        iCloudTimeout,
        onboardingCameraPermissions,
        serverRestoreBackupError,
        healthKitError,
        localizeHelper,
    };
    return cases;
}

void AnalyticsEvent::log(AnalyticsEvent event, const nlohmann::json& parameters) {
    // The logged name is copied from rawValue into a std::string for logEvent.
    core::Analytics::shared().logEvent(std::string(event.rawValue()), parameters);
}
