#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workout/ProximityDevice.h"

namespace workout {

// How the workout screen counts push-ups besides taps on the counter, which always count. Stored as its raw
// text (the case name) in the settings.
enum class PushUpDetectionMethod { faceDetection, proximitySensor, none };

inline constexpr std::array<PushUpDetectionMethod, 3> allPushUpDetectionMethods = {
    PushUpDetectionMethod::faceDetection, PushUpDetectionMethod::proximitySensor, PushUpDetectionMethod::none};

std::string_view rawValue(PushUpDetectionMethod method);
// The case of a raw text; any other text (other case included) gives none.
std::optional<PushUpDetectionMethod> pushUpDetectionMethod(std::string_view raw);
// The method a stored setting means: a missing or unknown text counts by tap only.
PushUpDetectionMethod detectionMethodFromSetting(const std::optional<std::string>& stored);

// The method registered before the user chose one: the legacy proximity flag, else face tracking when the
// device supports it, else the proximity sensor when it has one, else taps only.
PushUpDetectionMethod defaultDetectionMethod(bool legacyProximitySensorFlag, bool faceTrackingSupported,
                                             ProximityDevice& device);
// The methods the device supports, in case order (`none` always).
std::vector<PushUpDetectionMethod> supportedDetectionMethods(bool faceTrackingSupported, ProximityDevice& device);

// What a method means on the workout screen besides its detector.
struct DetectionRules {
    bool showsFaceTrackingButton;  // its alpha shows whether a face is tracked
    bool requestsCameraAccess;     // the face detector is added once access is granted
    bool raisesBrightness;         // the screen goes to full brightness after appearing
    bool tapShrinksCounter;        // a tap shrinks the counter to 0.75 and leaves it (else it pops back)
};
DetectionRules detectionRules(PushUpDetectionMethod method);

}  // namespace workout
