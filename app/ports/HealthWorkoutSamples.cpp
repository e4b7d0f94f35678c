/*
 * Copies a workout's span and turns each timed set that has a calorie estimate into one energy
 * sample, then orders the samples by start.
 */
#include "ports/HealthWorkoutSamples.h"

#include <algorithm>

#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "ports/BodyMeasurements.h"

HealthWorkoutSamples HealthWorkoutSamples::from(const Workout& workout) {
    HealthWorkoutSamples samples;
    samples.start = workout.start();
    samples.end = workout.end();
    for (const PushUpSet* set : workout.sets()) {
        const auto start = set->start();
        const auto end = set->end();
        // A set without both ends has no interval to report, so it is skipped rather than given a
        // guessed one.
        if (!start || !end) continue;
        const auto estimate = BodyMeasurements::estimateCalories(*set);
        if (!estimate) continue;
        samples.energy.push_back({*start, *end, estimate->calories});
    }
    // Stable sort: sets with equal starts keep the workout's order, e.g. two sets both starting at
    // 10:00 stay first then second.
    std::stable_sort(samples.energy.begin(), samples.energy.end(),
                     [](const EnergySample& a, const EnergySample& b) { return a.start < b.start; });
    return samples;
}
