/*
 * Places both eyes at a given distance from the camera, each half a pupil distance off the axis.
 */
#include "Frame.h"

#include <cmath>

namespace face {
namespace {
constexpr float kHalfPupilDistance = 0.031f;  // metres
}

float Vector3::length() const { return std::sqrt(x * x + y * y + z * z); }

EyePositions EyePositions::atDistance(float centimetres) {
    const float metres = centimetres / 100.0f;
    if (metres <= kHalfPupilDistance) {
        return {{0, 0, -metres}, {0, 0, -metres}};
    }
    // The depth is the other leg of the triangle: 50 cm gives z = √(0.25 − 0.031²) ≈ 0.499 m.
    const float z = std::sqrt(metres * metres - kHalfPupilDistance * kHalfPupilDistance);
    return {{-kHalfPupilDistance, 0, -z}, {kHalfPupilDistance, 0, -z}};
}

}  // namespace face
