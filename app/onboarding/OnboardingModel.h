#pragma once

// The onboarding's decisions, without widgets: which pages it has, how the pager steps between them, the
// welcome title, the detection page's camera button and text.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "camera/CameraAccess.h"
#include "core/Date.h"

class DeviceCapabilities;

namespace onboarding {

// The interface file of the onboarding and the identifiers of its pages' scenes (each its class's name).
inline constexpr const char* kStoryboardName = "Onboarding";
inline constexpr const char* kWelcomePage = "WelcomeViewController";
inline constexpr const char* kHowToUsePage = "HowToUseViewController";
inline constexpr const char* kHealthPage = "SetupHealthViewController";

// The pages in order: welcome, how to use, and Health unless the health status (a `HealthKitSetupAssistant`
// status) is "not available" (0).
std::vector<std::string> pageIdentifiers(int healthAuthorizationStatus);

// The pager's steps over `count` pages: the index before or after `index`; none at either end or for a page
// not in the list (no index).
std::optional<std::size_t> indexBefore(std::optional<std::size_t> index, std::size_t count);
std::optional<std::size_t> indexAfter(std::optional<std::size_t> index, std::size_t count);

// "Welcome to" when the user started within the last minute (from 60 seconds before `now` to `now`, both
// included), else "Welcome Back to" (a start in the future too).
bool isNewUser(core::Date start, core::Date now);
std::string welcomeTitle(core::Date start, core::Date now);

// The detection page's camera button for a camera status: its title and whether it is drawn in the quieter
// system grey (else dark grey). A camera the person cannot grant ("restricted") reads "Next", as the button
// then only moves on.
struct CameraButton {
    std::string title;
    bool systemGrey = false;
    bool operator==(const CameraButton&) const = default;
};
CameraButton cameraButton(camera::CameraAccess::Status status);

// What a tap on the camera button does for a camera status. A denied camera shows its alert once; after that
// the button moves on (with face tracking off), so a refusal never keeps the person on the page.
enum class CameraAction { requestAccess, showNextPage, presentDeniedAlert };
CameraAction cameraAction(camera::CameraAccess::Status status, bool deniedAlertShown = false);

// How push-ups are counted on this machine, as the detection page explains it.
enum class Detection { faceTracking, proximitySensor, none };
// Face tracking when supported; else the proximity sensor when monitoring is on, or turns on when asked (then
// it is turned off again).
Detection detection(DeviceCapabilities& device);
std::string detectionDescription(Detection detection);
// The page's title: the camera question with face tracking, else how push-ups are counted here.
std::string detectionTitle(Detection detection);

// The page's button and its action on this machine. With face tracking it is the camera button above; without
// it there is nothing to ask, and the button reads "Next" and moves on.
CameraButton detectionButton(Detection detection, camera::CameraAccess::Status status);
CameraAction detectionAction(Detection detection, camera::CameraAccess::Status status, bool deniedAlertShown);

}  // namespace onboarding
