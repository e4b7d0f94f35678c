/*
 * Computes the wave's outline as sampled sine points closed down to the bottom edge, and a flat
 * outline along the bottom that the wave can rise from.
 */
#include "WaveMath.h"

#include <cmath>
#include <numbers>

namespace workout {

std::vector<WavePoint> WaveMath::wavePath() const {
    const double w = bounds_.width;
    const double h = bounds_.height;
    if (!(w > 0) || !(h > 0)) {
        return {};
    }
    const double step = w / samples;
    std::vector<WavePoint> points;
    points.reserve(samples + 3);
    for (int i = 0;; ++i) {
        const double x = i * step;
        // The loop stops once x passes w, so 200 steps give about 201 points.
        if (x > w) {
            break;
        }
        // One period over the width, with y growing downward: for h = 100 the crest is y ≈ 3.6 at
        // x = w/2 and both edges are at y ≈ 53.6.
        const double y = -(h / 4) * std::sin(x * 2 * std::numbers::pi / w - std::numbers::pi / 2) + h / 3.5;
        points.push_back({x, y});
    }
    // These two bottom corners close the outline so it can be filled.
    points.push_back({w, h});
    points.push_back({0, h});
    return points;
}

std::vector<WavePoint> WaveMath::flatPath(double width, double height) {
    if (!(width > 0)) {
        return {};
    }
    const double step = width / samples;
    std::vector<WavePoint> points;
    points.reserve(samples + 4);
    points.push_back({0, height});
    for (int i = 1;; ++i) {
        const double x = i * step;
        // Sampling continues while x is below width + 1, so a sample at width survives rounding.
        if (!(x < width + 1)) {
            break;
        }
        points.push_back({x, height});
    }
    points.push_back({width, height});
    points.push_back({0, height});
    return points;
}

}  // namespace workout
