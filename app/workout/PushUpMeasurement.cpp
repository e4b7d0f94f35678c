/*
 * Turns per-frame eye distances into a hysteresis state machine. After four frames the head is
 * classed up or down. It then moves to down at or below the low threshold and to up at or above
 * the high one. Each down-to-up change reports a push-up with the extremes seen since the previous
 * one.
 */
#include "PushUpMeasurement.h"

#include <algorithm>

namespace workout {
namespace {
constexpr int kInitialFrames = 4;  // frames seen before the first state is decided
}

FaceThresholds FaceThresholds::forBarMode(bool pushUpBarMode) {
    return pushUpBarMode ? FaceThresholds{35.414f, 39.414f} : FaceThresholds{25.0f, 29.0f};
}

float PushUpMeasurement::distance(const face::EyePositions& eyes) {
    // Eye lengths 0.30 and 0.32 give (0.62 × 0.5) × 100 = 31.
    return (eyes.left.length() + eyes.right.length()) * 0.5f * 100.0f;
}

float PushUpMeasurement::progress(float distance, FaceThresholds thresholds) {
    // The divisor is the high threshold itself, so progress reaches 0 at low + high.
    const float r = (distance - thresholds.low) / thresholds.high;
    // Without bars (25, 29): distance 40 gives r = 15/29 ≈ 0.52 and progress ≈ 0.48. A distance of
    // 54 or more gives 0.
    return r <= 0 ? 1.0f : 1.0f - std::min(r, 1.0f);
}

PushUpMeasurement::Result PushUpMeasurement::measure(float d, bool pushUpBarMode) {
    const FaceThresholds t = FaceThresholds::forBarMode(pushUpBarMode);
    Result result{pushUpState_, previousState_, d, progress(d, t), std::nullopt};

    highestPoint_ = std::max(highestPoint_.value_or(0.0f), d);
    // A stored lowest point of exactly 0 counts as unset, so the next frame replaces it.
    lowestPoint_ = (!lowestPoint_ || *lowestPoint_ == 0.0f) ? d : std::min(*lowestPoint_, d);

    switch (pushUpState_) {
        case PushUpState::initial:
            if (++initialCount_ >= kInitialFrames) {
                // Only the fourth frame decides: a distance between the thresholds counts as down.
                pushUpState_ = d > t.high ? PushUpState::up : PushUpState::down;
                initialCount_ = 0;
            }
            break;
        case PushUpState::up:
            if (d <= t.low) {
                pushUpState_ = PushUpState::down;
            }
            break;
        case PushUpState::down:
            if (d >= t.high) {
                pushUpState_ = PushUpState::up;
                result.pushUp = CountedPushUp{lowestPoint_, highestPoint_};
                // The extremes are cleared once reported, so the next push-up's range starts with
                // the following frame.
                lowestPoint_.reset();
                highestPoint_.reset();
            }
            break;
    }
    result.state = pushUpState_;
    previousState_ = pushUpState_;
    return result;
}

void PushUpMeasurement::reset() {
    pushUpState_ = PushUpState::initial;
    previousState_ = PushUpState::initial;
    initialCount_ = 0;
}

}  // namespace workout
