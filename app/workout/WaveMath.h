#pragma once

#include <vector>

namespace workout {

struct WaveRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct WavePoint {
    double x = 0;
    double y = 0;
    bool operator==(const WavePoint&) const = default;
};

// The geometry of the sound wave along the bottom of the workout screen: one full wave over the width, its
// crest near the top, filled down to the bottom edge. An outline is a list of points: move to the first, then a
// line to each following one.
class WaveMath {
public:
    explicit WaveMath(WaveRect bounds) : bounds_(bounds) {}

    const WaveRect& bounds() const { return bounds_; }
    static constexpr int waveCount = 1;
    static constexpr double idleAmplitude = 0.01;
    static constexpr double frequency = 1.5;
    static constexpr double density = 10.0;
    static constexpr double phase = 0.0;
    static constexpr double phaseShift = -0.15;
    static constexpr double amplitude = 2.0;
    static constexpr int samples = 200;  // steps across the width

    // The wave for the bounds (origin ignored); empty for a width or height that is not positive.
    std::vector<WavePoint> wavePath() const;
    // The flat outline along the bottom edge that the first wave rises from; empty for a non-positive width.
    static std::vector<WavePoint> flatPath(double width, double height);

private:
    WaveRect bounds_;
};

}  // namespace workout
