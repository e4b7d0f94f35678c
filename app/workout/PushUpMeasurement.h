#pragma once

#include <optional>

#include "face/Frame.h"
#include "workout/PushUpState.h"

namespace workout {

// The distances (cm) between which the head counts as down and up.
struct FaceThresholds {
    float low;
    float high;

    // Doing push-ups on bars puts the head further from the phone on the floor.
    static FaceThresholds forBarMode(bool pushUpBarMode);
};

// The face detector's measuring step: eye distances in, push-up states and completed push-ups out. A push-up
// is one pass from down to up; its lowest and highest points cover every frame since the previous push-up.
class PushUpMeasurement {
public:
    struct CountedPushUp {
        std::optional<float> lowestPoint;
        std::optional<float> highestPoint;
    };
    struct Result {
        PushUpState state;
        PushUpState previousState;
        float distance;
        float progress;
        std::optional<CountedPushUp> pushUp;  // set on the frame that completes a push-up
    };

    // The mean distance of the two eyes from the camera, in centimetres.
    static float distance(const face::EyePositions& eyes);
    // 1 at or below the low threshold, falling linearly to 0 at low + high, 0 beyond.
    static float progress(float distance, FaceThresholds thresholds);

    Result measure(float distance, bool pushUpBarMode);
    // Back to `initial` (the detector stopped); the extremes are kept.
    void reset();

    PushUpState pushUpState() const { return pushUpState_; }
    PushUpState previousState() const { return previousState_; }
    int initialCount() const { return initialCount_; }
    std::optional<float> lowestPoint() const { return lowestPoint_; }
    std::optional<float> highestPoint() const { return highestPoint_; }

private:
    PushUpState pushUpState_ = PushUpState::initial;
    PushUpState previousState_ = PushUpState::initial;
    int initialCount_ = 0;
    std::optional<float> lowestPoint_;
    std::optional<float> highestPoint_;
};

}  // namespace workout
