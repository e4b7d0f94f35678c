#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/PushUpDetectionMethod.h"
#include "workout/ProximityDevice.h"

namespace workout {

// The method a stored setting means: a missing or unknown text counts by tap only.
PushUpDetectionMethod detectionMethodFromSetting(const std::optional<std::string>& stored);

// The methods the device supports, in case order (`none` always).
std::vector<PushUpDetectionMethod> supportedDetectionMethods(bool faceTrackingSupported, ProximityDevice& device);

// What a method means on the workout screen: which detector runs and whose push-ups count (taps on the counter
// always count), and what the screen shows for it.
struct DetectionRules {
    bool showsFaceTrackingButton;  // its alpha shows whether a face is tracked
    bool requestsCameraAccess;     // the face detector is added once access is granted
    bool raisesBrightness;         // the screen goes to full brightness after appearing
    bool tapShrinksCounter;        // a tap shrinks the counter to 0.75 and leaves it (else it pops back)
    bool usesProximitySensor;      // the sensor runs while counting and each "near" counts
    bool usesFaceTracking;         // the face detector runs while counting and each reported push-up counts
};
DetectionRules detectionRules(PushUpDetectionMethod method);

}  // namespace workout
