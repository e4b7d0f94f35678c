#pragma once

#include <optional>

namespace face {

// A position relative to the camera, in metres: x to the right, y up, z towards the viewer (a face in front of
// the camera has a negative z).
struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    float length() const;
};

// The two eye positions of a tracked face, relative to the camera.
struct EyePositions {
    Vector3 left;
    Vector3 right;

    // Eyes looking straight at the camera with both at `centimetres` from it (half the usual distance between
    // the pupils to either side of the axis). Distances below that half-distance put both eyes on the axis.
    static EyePositions atDistance(float centimetres);
};

// One entry of a recording: at `time` (seconds from the start of the recording) either a tracked face with its
// eyes, or no face in view (`eyes` empty) until the next entry with eyes.
struct Sample {
    double time = 0;
    std::optional<EyePositions> eyes;
};

// What the session hands its frame handler: the eyes and the clock's uptime at delivery.
struct Frame {
    double timestamp = 0;
    EyePositions eyes;
};

}  // namespace face
