#pragma once

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "face/Frame.h"

namespace workout {

// The face mesh the face-tracking tutorial draws in place of a camera picture: polylines around the two eye
// positions, seen through a front camera whose picture fills a view of `size` (focal length one view width,
// mirrored as a front camera's preview is). The face grows as it comes closer and turns with the line between
// the eyes. Eyes at or behind the camera give no lines.
std::vector<std::vector<QPointF>> faceWireframe(const face::EyePositions& eyes, QSizeF size);

// Where an eye shows in that view; none when it is not in front of the camera.
std::optional<QPointF> projectedEye(const face::Vector3& eye, QSizeF size);

}  // namespace workout
