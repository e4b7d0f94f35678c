/*
 * Decides the app's health-records permission state and turns it into user-facing actions.
 * `status()` asks the store about each share type and folds the answers with the static `status`.
 * `tapAction` maps that result to an alert or a permission request, and the alert builders return
 * plain data whose actions mark cancel style or opening health. `requestAuthorization` asks for
 * the share and read type sets, and `openHealthApp` picks between two links by what the opener can
 * open.
 */
#include "health/HealthKitSetupAssistant.h"

#include <algorithm>
#include <utility>

#include "support/LocalizedStrings.h"

namespace health {

using healthstore::AuthorizationStatus;
using healthstore::ObjectType;

HealthKitSetupAssistant::HealthKitSetupAssistant(std::shared_ptr<healthstore::Store> store,
                                                 std::string healthKitPromptKey)
    : healthKitPromptKey(std::move(healthKitPromptKey)), store_(std::move(store)) {}

std::string HealthKitSetupAssistant::typeTitle(healthstore::ObjectType type) {
    using healthstore::ObjectType;
    switch (type) {
        case ObjectType::activeEnergyBurned:
            return "Active Energy";
        case ObjectType::workout:
            return "Workouts";
        case ObjectType::dateOfBirth:
            return "Date of Birth";
        case ObjectType::biologicalSex:
            return "Sex";
        case ObjectType::height:
            return "Height";
        case ObjectType::bodyMass:
            return "Weight";
        case ObjectType::heartRate:
            // Heart rate breaks out to the shared return below, which also covers any value
            // outside the cases.
            break;
    }
    return "Heart Rate";
}

healthstore::TypeSet HealthKitSetupAssistant::shareTypes() {
    // Only these types decide `status()`; the read types are requested but never checked.
    return {ObjectType::activeEnergyBurned, ObjectType::workout};
}

healthstore::TypeSet HealthKitSetupAssistant::readTypes() {
    return {ObjectType::dateOfBirth, ObjectType::biologicalSex, ObjectType::height, ObjectType::bodyMass,
            ObjectType::heartRate};
}

HealthAuthorizationStatus HealthKitSetupAssistant::status(bool available,
                                                          const std::vector<AuthorizationStatus>& share) {
    if (!available) return HealthAuthorizationStatus::notAvailable;
    const auto any = [&](AuthorizationStatus wanted) {
        return std::find(share.begin(), share.end(), wanted) != share.end();
    };
    // Authorized wins over denied. Answers {denied, authorized} give authorized, {notDetermined,
    // denied} give denied, and an empty list gives notDetermined.
    if (any(AuthorizationStatus::sharingAuthorized)) return HealthAuthorizationStatus::authorized;
    if (any(AuthorizationStatus::sharingDenied)) return HealthAuthorizationStatus::denied;
    return HealthAuthorizationStatus::notDetermined;
}

HealthAuthorizationStatus HealthKitSetupAssistant::status() const {
    // With no store or no health data, the store is not asked at all.
    if (!store_ || !healthstore::Store::isHealthDataAvailable()) return HealthAuthorizationStatus::notAvailable;
    std::vector<AuthorizationStatus> share;
    for (const ObjectType type : shareTypes()) share.push_back(store_->authorizationStatus(type));
    return status(true, share);
}

void HealthKitSetupAssistant::requestAuthorization(AuthorizationCompletion completion) {
    if (!store_) {
        ::HealthKitSetupAssistant::requestAuthorization(std::move(completion));
        return;
    }
    store_->requestAuthorization(shareTypes(), readTypes(), std::move(completion));
}

void HealthKitSetupAssistant::openHealthApp(UrlOpener& opener) {
    // When the health link cannot be opened, the app's settings page is opened instead.
    if (opener.canOpen(kHealthAppUrl)) {
        opener.open(kHealthAppUrl);
        return;
    }
    opener.open(kSettingsUrl);
}

HealthKitSetupAssistant::TapAction HealthKitSetupAssistant::tapAction(HealthAuthorizationStatus status) {
    switch (status) {
        case HealthAuthorizationStatus::notAvailable:
            return TapAction::presentNotAvailableAlert;
        case HealthAuthorizationStatus::authorized:
            return TapAction::presentEnabledAlert;
        case HealthAuthorizationStatus::denied:
            return TapAction::presentDeniedAlert;
        case HealthAuthorizationStatus::notDetermined:
            return TapAction::requestAuthorization;
    }
    // Reached only by a value outside the four enumerators.
    return TapAction::requestAuthorization;
}

HealthKitSetupAssistant::Alert HealthKitSetupAssistant::notAvailableAlert() {
    return {LocalizedStrings::health_alert_sharing_info_title(),
            LocalizedStrings::health_sharing_alert_not_available(),
            {{LocalizedStrings::ok(), true, false}}};
}

HealthKitSetupAssistant::Alert HealthKitSetupAssistant::deniedAlert() {
    // The second action is the one that opens health; OK is the cancel-style one.
    return {LocalizedStrings::health_alert_sharing_info_title(),
            LocalizedStrings::health_sharing_alert_denied_message(),
            {{LocalizedStrings::ok(), true, false}, {LocalizedStrings::health_open_in_settings(), false, true}}};
}

HealthKitSetupAssistant::Alert HealthKitSetupAssistant::enabledAlert() {
    return {LocalizedStrings::health_already_enabled_title(),
            LocalizedStrings::health_sharing_alert_enabled_message(),
            {{LocalizedStrings::ok(), true, false}, {LocalizedStrings::health_open_in_settings(), false, true}}};
}

}  // namespace health
