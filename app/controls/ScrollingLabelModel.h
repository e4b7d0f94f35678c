#pragma once

#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// The scrolling label's geometry and timing as plain values: whether a text scrolls, where its copy stands at
// home and away, the default scroll sequences, the two keyframe animations built from a sequence, the
// fade-mask colours and the keyframe and timing-curve evaluation. No widget is involved; `ScrollingLabel`
// draws what these functions say.
namespace shell::scrolling {

// The movement styles.
enum class ScrollingType : std::uint8_t { left, leftRight, right, rightLeft, continuous, continuousReverse };

// The timing curve of a change: the named functions ease-in-ease-out, ease-in, ease-out and linear.
enum class AnimationCurve { easeInOut = 0, easeIn = 1, easeOut = 2, linear = 3 };

// The speed of the movement: points per second, or seconds for one movement from home to away.
struct SpeedLimit {
    enum class Kind { rate = 0, duration = 1 };
    Kind kind = Kind::duration;
    double value = 7.0;

    static SpeedLimit rate(double pointsPerSecond) { return {Kind::rate, pointsPerSecond}; }
    static SpeedLimit duration(double seconds) { return {Kind::duration, seconds}; }
    bool operator==(const SpeedLimit&) const = default;
};

// Which edges are faded at a step. For right-moving styles the sides are swapped in the colours animation.
struct EdgeFade {
    int rawValue = 0;
    static constexpr int startSide = 1;
    static constexpr int endSide = 2;
    bool contains(int side) const { return (rawValue & side) != 0; }
    bool operator==(const EdgeFade&) const = default;
};
inline constexpr EdgeFade fadeStart{EdgeFade::startSide};
inline constexpr EdgeFade fadeEnd{EdgeFade::endSide};
inline constexpr EdgeFade fadeBoth{EdgeFade::startSide | EdgeFade::endSide};

// Where the text stands at a scroll step: home, away, or a fraction of the way from home to away.
struct Position {
    enum class Kind { partial, home, away };
    Kind kind = Kind::home;
    double fraction = 0;
    static Position home() { return {Kind::home, 0}; }
    static Position away() { return {Kind::away, 0}; }
    static Position partial(double f) { return {Kind::partial, f}; }
    bool operator==(const Position&) const = default;
};

// A step that moves the text: it reaches `position` `timeStep` seconds after the previous scroll step.
struct ScrollStep {
    double timeStep = 0;
    AnimationCurve timingFunction = AnimationCurve::linear;
    Position position;
    EdgeFade edgeFades;
};

// A step that only changes the faded edges: `timeStep` >= 0 after the preceding scroll step is reached, or
// (negative) that long before the following one is reached.
struct FadeStep {
    double timeStep = 0;
    AnimationCurve timingFunction = AnimationCurve::linear;
    EdgeFade edgeFades;
};

using ScrollingStep = std::variant<ScrollStep, FadeStep>;
using Sequence = std::vector<ScrollingStep>;

// The four control points of a curve's cubic Bézier timing function.
std::array<QPointF, 4> controlPoints(AnimationCurve curve);
// The curve applied to a linear progress 0...1 (x of the Bézier in, y out).
double curveValue(AnimationCurve curve, double progress);

// The text's width as the layout reads it: at most 5461 points.
inline constexpr double maximumTextWidth = 5461.0;
double cappedTextWidth(double width);

struct LayoutInput {
    ScrollingType type = ScrollingType::continuous;
    double width = 0;  // the label's bounds
    double height = 0;
    double textWidth = 0;  // capped
    bool hasText = false;  // a text that is not empty
    bool labelize = false;
    SpeedLimit speed;
    double leadingBuffer = 0;
    double trailingBuffer = 0;
    double fadeLength = 0;
};

bool needsScrolling(const LayoutInput& in);

// Where the text's copy stands at home, how far away lies, and how many copies show.
struct Layout {
    bool scrolls = false;
    QRectF homeFrame;
    double awayOffset = 0;
    int instances = 1;  // two for the continuous styles: the second translated by -awayOffset
    // The alignment the text takes in its frame: the label's own (static), or left/right while scrolling.
    enum class Align { label, left, right } align = Align::label;
};

Layout layout(const LayoutInput& in);

// The movement time of one movement from home to away.
double movementTime(const SpeedLimit& speed, double awayOffset);

// Newton's method on the y of a cubic Bézier: the t where By(t) = target, starting at t = target, at most 15
// evaluations, stopping below `tolerance` or at a flat derivative (< 1e-6). Returns the last t evaluated and
// how many evaluations it took.
struct NewtonResult {
    double t = 0;
    int evaluations = 0;
};
NewtonResult solveBezierY(const std::array<QPointF, 4>& points, double target, double tolerance);
double bezier(double p0, double p1, double p2, double p3, double t);

// The share of the movement time after which the first copy has left its home place (continuous styles).
double fadeFraction(AnimationCurve curve, double homeWidth, double awayOffset, double delay, double movement);

// The default sequence of a style: D the delay at home, T the movement time.
Sequence defaultSequence(ScrollingType type, double delay, double movement, AnimationCurve curve, double homeWidth,
                         double awayOffset);

struct PositionAnimation {
    std::vector<float> keyTimes;
    std::vector<QPointF> values;
    std::vector<AnimationCurve> timingFunctions;  // one per key time after the first
    double totalTime = 0;
};
PositionAnimation makePositionAnimation(const Sequence& sequence, const QRectF& homeFrame, double awayOffset);

// Four mask opacities, left to right (0 transparent, 1 opaque).
using MaskColors = std::array<double, 4>;

struct FadeAnimation {
    std::vector<float> keyTimes;
    std::vector<MaskColors> values;
    std::vector<AnimationCurve> timingFunctions;
    double time = 0;  // the larger of the last fade moment and the position animation's total time
};
FadeAnimation makeFadeAnimation(const Sequence& sequence, double totalTime, ScrollingType type);

// The mask's resting colours: the trailing edge (leading for the reverse styles) transparent while scrolling.
MaskColors restingMaskColors(ScrollingType type, bool scrolls);
// The mask's locations for a fade length over a width.
std::array<double, 4> maskLocations(double fadeLength, double width);

// A keyframe animation's value at a fraction 0...1 of its duration: the first value before the first key
// time, the last after the last, in between the two neighbours mixed by the segment's timing function.
QPointF positionAt(const PositionAnimation& animation, double fraction);
MaskColors colorsAt(const FadeAnimation& animation, double fraction);

}  // namespace shell::scrolling
