/*
 * Turns a workout's sets and push-ups into chart point lists. Both chart builders walk the sets in
 * the order that setsInChartOrder gives, then each set's sorted push-ups. The time chart and the
 * depth chart therefore number the same push-ups in the same order. drawnChartPoints trims a list
 * only for drawing, and the models keep every point.
 */
#include "history/WorkoutChartModels.h"

#include <algorithm>
#include <optional>

#include "core/Date.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"

namespace {

// The workout's sets by the time stamp of their first push-up, earliest first; a set without one counts as
// `now`. Equal starts keep the relation's order.
std::vector<PushUpSet*> setsInChartOrder(const Workout& workout, core::Date now) {
    // Each start key is computed once, so every set without a start shares the same `now`.
    struct Keyed {
        core::Date start;
        PushUpSet* set;
    };
    std::vector<Keyed> keyed;
    for (PushUpSet* set : workout.sets()) keyed.push_back({set->start().value_or(now), set});
    // Stable sorting keeps the relation's order among sets with equal starts.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.start < b.start; });
    std::vector<PushUpSet*> sets;
    sets.reserve(keyed.size());
    for (const Keyed& k : keyed) sets.push_back(k.set);
    return sets;
}

}  // namespace

std::vector<ChartPoint> drawnChartPoints(const std::vector<ChartPoint>& points) {
    // A list of 300 points draws its first 250; a list of 40 draws all 40.
    const std::size_t n = std::min(points.size(), kMaximumDrawnChartPoints);
    return {points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n)};
}

WorkoutTimeVsPushUpViewModel WorkoutTimeVsPushUpViewModel::make(const Workout& workout) {
    WorkoutTimeVsPushUpViewModel model;
    const core::Date start = workout.start();
    int count = 0;
    for (PushUpSet* set : setsInChartOrder(workout, core::Date::now())) {
        for (PushUp* pushUp : set->sortedPushUps()) {
            // The count rises before the stamp is checked: with the second of three push-ups
            // unstamped, the points are (t1, 1) and (t3, 3).
            ++count;
            if (const auto stamp = pushUp->timeStamp()) {
                model.chartPoints.push_back({stamp->secondsSince(start), static_cast<double>(count)});
            }
        }
    }
    return model;
}

WorkoutPeakTroughVsPushUpViewModel WorkoutPeakTroughVsPushUpViewModel::make(const Workout& workout, bool metric) {
    WorkoutPeakTroughVsPushUpViewModel model;
    model.metric = metric;
    // x runs on across sets: two sets of three push-ups give x = 1 to 6.
    double x = 0;
    for (PushUpSet* set : setsInChartOrder(workout, core::Date::now())) {
        for (PushUp* pushUp : set->sortedPushUps()) {
            float high = pushUp->highestPoint();
            float low = pushUp->lowestPoint();
            if (!metric) {
                // Converts centimetres to inches at 2.54 cm per inch, so a reading of 25.4 becomes
                // 10.
                high /= 2.54f;
                low /= 2.54f;
            }
            x += 1;
            model.highPoints.push_back({x, static_cast<double>(high)});
            model.lowPoints.push_back({x, static_cast<double>(low)});
        }
    }
    return model;
}

std::string WorkoutPeakTroughVsPushUpViewModel::unitCaption() const { return metric ? "Centimeters" : "Inches"; }
