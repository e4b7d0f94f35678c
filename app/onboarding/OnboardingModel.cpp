/*
 * Pure decision functions that the onboarding screens call: the page list, pager stepping, the
 * welcome title, and the detection page's text, button and tap action. The `detection*` functions
 * wrap the camera ones, answering directly when face tracking is absent; only `detection` touches
 * the device, briefly toggling proximity monitoring.
 */
#include "onboarding/OnboardingModel.h"

#include "model/DeviceCapabilities.h"
#include "support/LocalizedStrings.h"

namespace onboarding {

std::vector<std::string> pageIdentifiers(int healthAuthorizationStatus) {
    std::vector<std::string> pages = {kWelcomePage, kHowToUsePage};
    // Only status 0 leaves Health out; any other value, including negative ones, adds it as the
    // third page.
    if (healthAuthorizationStatus != 0) pages.emplace_back(kHealthPage);
    return pages;
}

std::optional<std::size_t> indexBefore(std::optional<std::size_t> index, std::size_t count) {
    // Example with count 3: index 2 gives 1, index 0 gives none, and index 5 gives none because it
    // is not a valid page.
    if (!index || *index >= count || *index == 0) return std::nullopt;
    return *index - 1;
}

std::optional<std::size_t> indexAfter(std::optional<std::size_t> index, std::size_t count) {
    // With count 3, index 1 gives 2 and index 2 gives none, as 2 + 1 reaches the count.
    if (!index || *index + 1 >= count) return std::nullopt;
    return *index + 1;
}

bool isNewUser(core::Date start, core::Date now) {
    // Example: with `now` at 1000 seconds, starts from 940 to 1000 count as new; 939 or 1001 do
    // not.
    return start.secondsSince1970() >= now.secondsSince1970() - 60 &&
           start.secondsSince1970() <= now.secondsSince1970();
}

std::string welcomeTitle(core::Date start, core::Date now) {
    return isNewUser(start, now) ? LocalizedStrings::onboarding_welcome_title()
                                 : LocalizedStrings::onboarding_welcome_back_title();
}

CameraButton cameraButton(camera::CameraAccess::Status status) {
    using Status = camera::CameraAccess::Status;
    switch (status) {
        case Status::notDetermined:
        case Status::denied:
            return {LocalizedStrings::next(), false};
        case Status::restricted:
            return {LocalizedStrings::next(), true};
        case Status::authorized:
            return {LocalizedStrings::onboarding_how_to_use_camera_access_button_granted(), true};
    }
    // Reached only for a status outside the four cases above.
    return {LocalizedStrings::onboarding_how_to_use_camera_access_button_not_granted(), false};
}

CameraAction cameraAction(camera::CameraAccess::Status status, bool deniedAlertShown) {
    using Status = camera::CameraAccess::Status;
    switch (status) {
        case Status::notDetermined:
            return CameraAction::requestAccess;
        case Status::restricted:
        case Status::authorized:
            return CameraAction::showNextPage;
        case Status::denied:
            return deniedAlertShown ? CameraAction::showNextPage : CameraAction::presentDeniedAlert;
    }
    return CameraAction::showNextPage;
}

CameraButton detectionButton(Detection detection, camera::CameraAccess::Status status) {
    if (detection != Detection::faceTracking) return {LocalizedStrings::next(), false};
    return cameraButton(status);
}

CameraAction detectionAction(Detection detection, camera::CameraAccess::Status status, bool deniedAlertShown) {
    if (detection != Detection::faceTracking) return CameraAction::showNextPage;
    return cameraAction(status, deniedAlertShown);
}

std::string detectionTitle(Detection detection) {
    return detection == Detection::faceTracking ? LocalizedStrings::onboarding_how_to_use_title()
                                                : LocalizedStrings::onboarding_how_to_use_counting_title();
}

Detection detection(DeviceCapabilities& device) {
    if (device.isFaceTrackingSupported()) return Detection::faceTracking;
    // When monitoring is off, it is switched on and read back: it stays off where the device has
    // no sensor. It is then switched off again, leaving the device as found; when it was already
    // on, nothing is changed.
    bool proximity = device.isProximityMonitoringEnabled();
    if (!proximity) {
        device.setProximityMonitoringEnabled(true);
        proximity = device.isProximityMonitoringEnabled();
        device.setProximityMonitoringEnabled(false);
    }
    return proximity ? Detection::proximitySensor : Detection::none;
}

std::string detectionDescription(Detection detection) {
    switch (detection) {
        case Detection::faceTracking:
            return LocalizedStrings::onboarding_how_to_use_face_detection_instructions();
        case Detection::proximitySensor:
            return LocalizedStrings::onboarding_how_to_use_proximity_instructions();
        case Detection::none:
            break;
    }
    // `none` shares this text with any value outside the enum.
    return LocalizedStrings::onboarding_how_to_use_no_sesnor_instructions();
}

}  // namespace onboarding
