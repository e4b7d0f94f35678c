#pragma once

#include <optional>

namespace ui {

class ViewController;

// The radius of a page sheet's top corners that a screen asks for when it is presented as one; none: the
// container's own (12 points).
void setPreferredCornerRadius(ViewController& screen, double radius);
std::optional<double> preferredCornerRadius(const ViewController& screen);

}  // namespace ui
