/*
 * Converts detection methods to and from their stored case-name text, with any unknown or missing
 * text mapped to none. It also picks the default method and the list of choices from the device's
 * capabilities, and maps each method to its screen rules.
 */
#include "PushUpDetectionMethod.h"

#include "workout/ProximitySensor.h"

namespace workout {

std::string_view rawValue(PushUpDetectionMethod method) {
    switch (method) {
        case PushUpDetectionMethod::faceDetection:
            return "faceDetection";
        case PushUpDetectionMethod::proximitySensor:
            return "proximitySensor";
        case PushUpDetectionMethod::none:
            return "none";
    }
    // Reached only for a value outside the enum's cases, such as one cast from an integer; it
    // stores as "none".
    return "none";
}

std::optional<PushUpDetectionMethod> pushUpDetectionMethod(std::string_view raw) {
    for (PushUpDetectionMethod method : allPushUpDetectionMethods) {
        // The comparison is exact, so "FaceDetection" or "none " matches no case.
        if (rawValue(method) == raw) {
            return method;
        }
    }
    return std::nullopt;
}

PushUpDetectionMethod detectionMethodFromSetting(const std::optional<std::string>& stored) {
    if (!stored) {
        return PushUpDetectionMethod::none;
    }
    return pushUpDetectionMethod(*stored).value_or(PushUpDetectionMethod::none);
}

PushUpDetectionMethod defaultDetectionMethod(bool legacyProximitySensorFlag, bool faceTrackingSupported,
                                             ProximityDevice& device) {
    // The legacy flag wins even when face tracking is supported, and the sensor is not checked at
    // all.
    if (legacyProximitySensorFlag) {
        return PushUpDetectionMethod::proximitySensor;
    }
    if (faceTrackingSupported) {
        return PushUpDetectionMethod::faceDetection;
    }
    // isAvailable briefly toggles monitoring on the device unless it is already on.
    return ProximitySensor::isAvailable(device) ? PushUpDetectionMethod::proximitySensor : PushUpDetectionMethod::none;
}

std::vector<PushUpDetectionMethod> supportedDetectionMethods(bool faceTrackingSupported, ProximityDevice& device) {
    std::vector<PushUpDetectionMethod> methods;
    if (faceTrackingSupported) {
        methods.push_back(PushUpDetectionMethod::faceDetection);
    }
    // The order is face detection, proximity sensor, none; a device with neither yields only none.
    if (ProximitySensor::isAvailable(device)) {
        methods.push_back(PushUpDetectionMethod::proximitySensor);
    }
    methods.push_back(PushUpDetectionMethod::none);
    return methods;
}

DetectionRules detectionRules(PushUpDetectionMethod method) {
    const bool face = method == PushUpDetectionMethod::faceDetection;
    // All four rules are true only for face detection; the proximity sensor and none get the same
    // all-false rules.
    return {face, face, face, face};
}

}  // namespace workout
