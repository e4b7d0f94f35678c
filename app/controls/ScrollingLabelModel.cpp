/*
 * Computes a scrolling label's geometry and timing as plain values. layout decides whether the
 * text scrolls and where its copy stands at home and away. movementTime and fadeFraction turn that
 * into durations, and defaultSequence lays out each style's scroll and fade steps.
 * makePositionAnimation and makeFadeAnimation turn one sequence into two keyframe tracks on the
 * same timeline of scroll steps, and positionAt and colorsAt sample those tracks through segmentAt
 * and curveValue. Build the fade track with the position track's totalTime so that both sets of
 * key times share one scale.
 */
#include "ScrollingLabelModel.h"

#include <algorithm>
#include <cmath>

namespace shell::scrolling {
namespace {

// Rounds outward to whole points, giving the smallest integer rectangle that contains r, so x 10
// and width 300.4 become x 10 and width 301.
QRectF integral(const QRectF& r) { return QRectF(r.toAlignedRect()); }

// The first derivative of the same cubic Bézier that bezier evaluates; solveBezierY uses it as the
// slope of each Newton step.
double derivative(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2);
}

bool swapsSides(ScrollingType type) {
    return type == ScrollingType::right || type == ScrollingType::rightLeft || type == ScrollingType::continuousReverse;
}

// Opacities for one fade step: a faded start side makes the leftmost stop 0 and a faded end side
// the rightmost. For the styles swapsSides names, the text runs the other way, so the two outer
// stops trade places. Example: fadeEnd gives {1,1,1,0}, and {0,1,1,1} for continuousReverse.
MaskColors colorsFor(EdgeFade fades, ScrollingType type) {
    MaskColors c{fades.contains(EdgeFade::startSide) ? 0.0 : 1.0, 1.0, 1.0,
                 fades.contains(EdgeFade::endSide) ? 0.0 : 1.0};
    if (swapsSides(type)) std::swap(c[0], c[3]);
    return c;
}

// Which segment a fraction falls in, and how far along it, after the segment's timing function.
struct Segment {
    std::size_t index = 0;
    double progress = 0;
    bool inside = false;
};

// Expects ascending keys. A fraction at or before the first key gives index 0, and one at or after
// the last key gives the last index; both have inside false, so callers return a stored value.
// Between them, the first key above the fraction closes the segment. Example: keys {0,0.2,0.8,1}
// and fraction 0.5 give segment 1 at linear progress 0.5, which that segment's curve then shapes.
Segment segmentAt(const std::vector<float>& keyTimes, const std::vector<AnimationCurve>& functions, double fraction) {
    const std::size_t n = keyTimes.size();
    if (n == 0 || fraction <= keyTimes.front()) return {0, 0, false};
    if (fraction >= keyTimes.back()) return {n - 1, 0, false};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (fraction < keyTimes[i + 1]) {
            const double span = keyTimes[i + 1] - keyTimes[i];
            // A zero-length segment counts as finished instead of dividing by zero.
            const double linear = span > 0 ? (fraction - keyTimes[i]) / span : 1.0;
            // A segment without a timing function of its own counts as linear.
            const AnimationCurve curve = i < functions.size() ? functions[i] : AnimationCurve::linear;
            return {i, curveValue(curve, linear), true};
        }
    }
    // Reached when no key lies above the fraction, for instance with a NaN fraction, whose
    // comparisons are all false; it is treated like the end.
    return {n - 1, 0, false};
}

}  // namespace

// The usual cubic-bezier points of the named timing functions. Linear uses the same numbers for x
// and y, so mapping x to y through it gives the identity.
std::array<QPointF, 4> controlPoints(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::easeInOut:
            return {QPointF(0, 0), QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1)};
        case AnimationCurve::easeIn:
            return {QPointF(0, 0), QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1)};
        case AnimationCurve::easeOut:
            return {QPointF(0, 0), QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1)};
        case AnimationCurve::linear:
            break;
    }
    return {QPointF(0, 0), QPointF(0, 0), QPointF(1, 1), QPointF(1, 1)};
}

double bezier(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

double curveValue(AnimationCurve curve, double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (curve == AnimationCurve::linear) return progress;
    const auto p = controlPoints(curve);
    // x(t) rises monotonically for these curves: bisect for the t of this progress.
    double lo = 0, hi = 1;
    // Forty halvings narrow t to within 2^-40. Example: easeInOut at progress 0.5 finds t 0.5 by
    // symmetry, so the result is 0.5.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (bezier(p[0].x(), p[1].x(), p[2].x(), p[3].x(), mid) < progress) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return bezier(p[0].y(), p[1].y(), p[2].y(), p[3].y(), (lo + hi) / 2);
}

double cappedTextWidth(double width) { return std::min(width, maximumTextWidth); }

bool needsScrolling(const LayoutInput& in) {
    if (!in.hasText || in.labelize) return false;
    // Only non-empty, non-labelized text scrolls, and only when it is wider than the label
    // including the leading buffer and the speed value is positive, whether that value is a rate
    // or a duration. The tiny constant added to the width keeps a smaller overflow from counting,
    // so a text exactly as wide does not scroll.
    return in.width + 2.220446049250313e-16 < in.textWidth + in.leadingBuffer && in.speed.value > 0;
}

Layout layout(const LayoutInput& in) {
    Layout out;
    const double w = in.textWidth, W = in.width, H = in.height;
    if (!needsScrolling(in)) {
        // A static text fills the label minus the leading buffer. Only rightLeft and
        // continuousReverse put that buffer on the right; right keeps it on the left.
        const bool reverse = in.type == ScrollingType::rightLeft || in.type == ScrollingType::continuousReverse;
        out.homeFrame = integral(reverse ? QRectF(0, 0, W - in.leadingBuffer, H)
                                         : QRectF(in.leadingBuffer, 0, W - in.leadingBuffer, H));
        return out;
    }
    out.scrolls = true;
    // The space between the two copies of a continuous style: the largest of both buffers and the
    // fade length.
    const double gap = std::max({in.leadingBuffer, in.trailingBuffer, in.fadeLength});
    switch (in.type) {
        case ScrollingType::continuous:
            out.homeFrame = integral(QRectF(in.leadingBuffer, 0, w, H));
            // Example: text 300.4 wide with leading 10, trailing 5 and fade 8 gives a home frame
            // 301 wide, a gap of 10 and an awayOffset of -311. That is one full copy plus the gap,
            // so the second copy lands where the first began.
            out.awayOffset = -(out.homeFrame.width() + gap);
            out.instances = 2;
            break;
        case ScrollingType::continuousReverse:
            out.homeFrame = integral(QRectF(W - (w + in.leadingBuffer), 0, w, H));
            out.awayOffset = out.homeFrame.width() + gap;
            out.instances = 2;
            break;
        case ScrollingType::left:
        case ScrollingType::leftRight:
            out.homeFrame = integral(QRectF(in.leadingBuffer, 0, w, H));
            // Moves left until the text's end sits trailingBuffer inside the right edge. It uses
            // the unrounded text width: label 200, text 300 and buffers 10 and 5 give -115.
            out.awayOffset = W - (w + in.leadingBuffer + in.trailingBuffer);
            out.align = Layout::Align::left;
            break;
        case ScrollingType::right:
        case ScrollingType::rightLeft:
            out.homeFrame = integral(QRectF(W - (w + in.leadingBuffer), 0, w, H));
            // The same distance as the left styles with the sign flipped, so the text moves right.
            out.awayOffset = (w + in.trailingBuffer + in.leadingBuffer) - W;
            out.align = Layout::Align::right;
            break;
    }
    return out;
}

double movementTime(const SpeedLimit& speed, double awayOffset) {
    // A duration is used as is, whatever the distance. A rate divides the distance, so 311 points
    // at 50 points per second take 6.22 s, and a rate of zero or less gives 0.
    if (speed.kind == SpeedLimit::Kind::duration) return speed.value;
    return speed.value > 0 ? std::fabs(awayOffset) / speed.value : 0.0;
}

NewtonResult solveBezierY(const std::array<QPointF, 4>& points, double target, double tolerance) {
    // The control points are read at single precision, as the timing function keeps them.
    const double y0 = static_cast<float>(points[0].y()), y1 = static_cast<float>(points[1].y());
    const double y2 = static_cast<float>(points[2].y()), y3 = static_cast<float>(points[3].y());
    NewtonResult result{target, 0};
    double t = target;
    // result.t is stored before each step, so when the 15 evaluations run out, the t from the last
    // Newton step is computed but not returned.
    while (result.evaluations < 15) {
        const double y = bezier(y0, y1, y2, y3, t);
        result.t = t;
        ++result.evaluations;
        if (std::fabs(y - target) < tolerance) break;
        const double d = derivative(y0, y1, y2, y3, t);
        if (std::fabs(d) < 1e-6) break;
        t -= (y - target) / d;
    }
    return result;
}

double fadeFraction(AnimationCurve curve, double homeWidth, double awayOffset, double delay, double movement) {
    // With no movement distance, the fade spans the whole movement.
    if (awayOffset == 0) return 1.0;
    // p is the share of the away distance that one home width makes up, for example 301 over -311,
    // about 0.968.
    const double p = std::fabs(homeWidth / awayOffset);
    const auto points = controlPoints(curve);
    // The tolerance is 1/(100 × total seconds), so it tightens for longer animations: a delay of 2
    // and a movement of 6.22 give about 0.0012.
    const double tolerance = 1.0 / ((delay + movement) * 100.0);
    // Newton finds the curve parameter where the eased position reaches p, and the curve's x at
    // that parameter is the share of time. For linear, x and y use the same points, so the result
    // is p itself.
    const double t = solveBezierY(points, p, tolerance).t;
    return bezier(static_cast<float>(points[0].x()), static_cast<float>(points[1].x()),
                  static_cast<float>(points[2].x()), static_cast<float>(points[3].x()), t);
}

Sequence defaultSequence(ScrollingType type, double delay, double movement, AnimationCurve curve, double homeWidth,
                         double awayOffset) {
    const auto linear = AnimationCurve::linear;
    if (type == ScrollingType::continuous || type == ScrollingType::continuousReverse) {
        // makeFadeAnimation adds the next scroll's time to the negative fade offset, so that fade
        // step lands f·movement after the delay. Both edges stay faded from 0.2 s after the delay
        // until the first copy has left home, then only the end edge fades. If f is 1, the offset
        // is zero and counts as non-negative; because it follows a fade step, makeFadeAnimation
        // drops it.
        const double f = fadeFraction(curve, homeWidth, awayOffset, delay, movement);
        return {ScrollStep{0, linear, Position::home(), fadeEnd}, ScrollStep{delay, linear, Position::home(), fadeEnd},
                FadeStep{0.2, linear, fadeBoth}, FadeStep{f * movement - movement, linear, fadeBoth},
                ScrollStep{movement, curve, Position::away(), fadeEnd}};
    }
    // One-way timeline: wait the delay at home, fade both edges from 0.2 s after the delay until
    // 0.2 s before arriving away, arrive away with the start edge faded, then wait the delay
    // there.
    Sequence s{ScrollStep{0, linear, Position::home(), fadeEnd},
               ScrollStep{delay, linear, Position::home(), fadeEnd},
               FadeStep{0.2, linear, fadeBoth},
               FadeStep{-0.2, linear, fadeBoth},
               ScrollStep{movement, curve, Position::away(), fadeStart},
               ScrollStep{delay, linear, Position::away(), fadeStart}};
    // Back-and-forth styles add the same fade pair and a movement back home, which ends with the
    // end edge faded, as at the start.
    if (type == ScrollingType::leftRight || type == ScrollingType::rightLeft) {
        s.push_back(FadeStep{0.2, linear, fadeBoth});
        s.push_back(FadeStep{-0.2, linear, fadeBoth});
        s.push_back(ScrollStep{movement, curve, Position::home(), fadeEnd});
    }
    return s;
}

PositionAnimation makePositionAnimation(const Sequence& sequence, const QRectF& homeFrame, double awayOffset) {
    PositionAnimation a;
    for (const auto& step : sequence) {
        // Only scroll steps make position keys, so the total is the sum of their time steps.
        // Example: left with delay 2 and movement 6 has steps 0, 2, 6 and 2, a total of 10, keys
        // 0, 0.2, 0.8 and 1, and values home, home, away and away.
        if (const auto* s = std::get_if<ScrollStep>(&step)) a.totalTime += s->timeStep;
    }
    double running = 0;
    bool first = true;
    for (const auto& step : sequence) {
        const auto* s = std::get_if<ScrollStep>(&step);
        if (!s) continue;
        running += s->timeStep;
        // With a zero total, every key is 0.
        a.keyTimes.push_back(a.totalTime > 0 ? static_cast<float>(running / a.totalTime) : 0.0f);
        double x = homeFrame.x();
        switch (s->position.kind) {
            case Position::Kind::home:
                break;
            case Position::Kind::away:
                x += awayOffset;
                break;
            case Position::Kind::partial:
                x += awayOffset * std::clamp(s->position.fraction, 0.0, 1.0);
                break;
        }
        a.values.emplace_back(x, homeFrame.y());
        // Each segment takes the timing function of the step that ends it. The first step ends no
        // segment, so there is one function fewer than keys.
        if (!first) a.timingFunctions.push_back(s->timingFunction);
        first = false;
    }
    return a;
}

// Scroll steps give keys at their own moments. Fade steps are placed relative to a scroll
// neighbour: a non-negative offset counts from the preceding scroll step, and a negative one
// counts back from the arrival of the following scroll step. A fade step at index 0, or one
// without a scroll neighbour on its side, is skipped together with its timing function.
FadeAnimation makeFadeAnimation(const Sequence& sequence, double totalTime, ScrollingType type) {
    FadeAnimation a;
    const auto isScroll = [&](std::size_t i) {
        return i < sequence.size() && std::holds_alternative<ScrollStep>(sequence[i]);
    };
    double running = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        double moment = 0;
        EdgeFade fades;
        AnimationCurve function = AnimationCurve::linear;
        if (const auto* s = std::get_if<ScrollStep>(&sequence[i])) {
            running += s->timeStep;
            moment = running;
            fades = s->edgeFades;
            function = s->timingFunction;
        } else {
            const auto& f = std::get<FadeStep>(sequence[i]);
            if (i == 0) continue;
            if (f.timeStep >= 0) {
                if (!isScroll(i - 1)) continue;
                moment = running + f.timeStep;
            } else {
                if (!isScroll(i + 1)) continue;
                // Example: left with delay 2 and movement 6 puts keys at 0, 2, 2.2, 7.8, 8 and 10
                // seconds, which over a total of 10 become 0, 0.2, 0.22, 0.78, 0.8 and 1.
                moment = running + std::get<ScrollStep>(sequence[i + 1]).timeStep + f.timeStep;
            }
            fades = f.edgeFades;
            function = f.timingFunction;
        }
        // Dividing by the position animation's total keeps both tracks on one time scale.
        a.keyTimes.push_back(totalTime > 0 ? static_cast<float>(moment / totalTime) : 0.0f);
        a.values.push_back(colorsFor(fades, type));
        if (i > 0) a.timingFunctions.push_back(function);
    }
    a.time = std::max(running, totalTime);
    return a;
}

MaskColors restingMaskColors(ScrollingType type, bool scrolls) {
    const double edge = scrolls ? 0.0 : 1.0;
    // Only rightLeft and continuousReverse make the left stop transparent while scrolling; every
    // other style, right included, uses the right stop. A static text is fully opaque.
    if (type == ScrollingType::rightLeft || type == ScrollingType::continuousReverse) return {edge, 1, 1, 1};
    return {1, 1, 1, edge};
}

std::array<double, 4> maskLocations(double fadeLength, double width) {
    // Kept at single precision, as the mask keeps its locations.
    const double f = width > 0 ? fadeLength / width : 0.0;
    return {0.0, static_cast<float>(f), static_cast<float>(1.0 - f), 1.0};
}

QPointF positionAt(const PositionAnimation& animation, double fraction) {
    if (animation.values.empty()) return {};
    const Segment s = segmentAt(animation.keyTimes, animation.timingFunctions, fraction);
    // Outside the keys, the first or last value is returned. The index is clamped in case there
    // are fewer values than keys.
    if (!s.inside) return animation.values[std::min(s.index, animation.values.size() - 1)];
    const QPointF a = animation.values[s.index], b = animation.values[s.index + 1];
    return a + (b - a) * s.progress;
}

MaskColors colorsAt(const FadeAnimation& animation, double fraction) {
    // An animation without values leaves the mask fully opaque.
    if (animation.values.empty()) return {1, 1, 1, 1};
    const Segment s = segmentAt(animation.keyTimes, animation.timingFunctions, fraction);
    if (!s.inside) return animation.values[std::min(s.index, animation.values.size() - 1)];
    MaskColors out{};
    // Each of the four stops is mixed on its own with the same eased progress.
    for (std::size_t k = 0; k < 4; ++k) {
        const double a = animation.values[s.index][k], b = animation.values[s.index + 1][k];
        out[k] = a + (b - a) * s.progress;
    }
    return out;
}

}  // namespace shell::scrolling
