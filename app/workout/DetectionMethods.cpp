/*
 * Turns a stored setting and device facts into push-up detection methods, and each method into the
 * workout screen's rules.
 */
#include "DetectionMethods.h"

#include "workout/ProximitySensor.h"

namespace workout {

PushUpDetectionMethod detectionMethodFromSetting(const std::optional<std::string>& stored) {
    if (!stored) {
        return PushUpDetectionMethod::none;
    }
    return PushUpDetectionMethod::fromRawValue(*stored).value_or(PushUpDetectionMethod::none);
}

std::vector<PushUpDetectionMethod> supportedDetectionMethods(bool faceTrackingSupported, ProximityDevice& device) {
    std::vector<PushUpDetectionMethod> methods;
    if (faceTrackingSupported) {
        methods.push_back(PushUpDetectionMethod::faceDetection);
    }
    if (ProximitySensor::isAvailable(device)) {
        methods.push_back(PushUpDetectionMethod::proximitySensor);
    }
    // none is always last, so the list is never empty; for example, face tracking without a sensor
    // gives faceDetection, none.
    methods.push_back(PushUpDetectionMethod::none);
    return methods;
}

DetectionRules detectionRules(PushUpDetectionMethod method) {
    const bool face = method == PushUpDetectionMethod::faceDetection;
    const bool proximity = method == PushUpDetectionMethod::proximitySensor;
    // Fields are in DetectionRules order: face detection sets every rule except the sensor,
    // proximitySensor sets only the sensor, and none sets nothing.
    return {face, face, face, face, proximity, face};
}

}  // namespace workout
