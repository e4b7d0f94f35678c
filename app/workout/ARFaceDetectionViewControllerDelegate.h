#pragma once

#include <optional>
#include <string>

#include "workout/PushUpState.h"

namespace workout {

// What the face detector reports. Calls come on the detector's frame thread; receivers that touch the
// interface move to the main queue themselves, asynchronously (never waiting for it). Each call may be left
// empty.
class ARFaceDetectionViewControllerDelegate {
public:
    virtual ~ARFaceDetectionViewControllerDelegate() = default;

    // One push-up completed, with the lowest and highest distance (cm) since the previous one.
    virtual void pushUpDetected(std::optional<float> /*lowestPoint*/, std::optional<float> /*highestPoint*/) {}
    // Every measured frame: the state, the state after the previous frame, the distance (cm) and the progress
    // towards the bottom (0 to 1).
    virtual void stateUpdated(PushUpState /*state*/, PushUpState /*previousState*/, float /*distance*/,
                              float /*progress*/) {}
    // A face became tracked (true), or none has been seen for half a second (false).
    virtual void trackingChanged(bool /*isTracking*/) {}
    // Face tracking cannot run (the camera did not start, or faces cannot be found in its pictures): nothing
    // will be counted from it. With a message for the person.
    virtual void trackingFailed(const std::string& /*message*/) {}
};

}  // namespace workout
