#pragma once

#include <optional>
#include <vector>

#include "core/Date.h"

class Workout;

// What the health records get of a finished workout: its span and one active-energy sample per set. Built
// on the store context's queue from the managed objects, then handed on as plain values, so the health
// service never touches store objects on its own queue.
struct HealthWorkoutSamples {
    struct EnergySample {
        core::Date start;
        core::Date end;
        double kilocalories = 0;
    };

    core::Date start;
    std::optional<core::Date> end;
    std::vector<EnergySample> energy;

    // Runs on the store context's queue. Sets without a start, an end or a calorie estimate (the sex is not
    // set) give no sample; a set of one push-up gives 0 kilocalories.
    static HealthWorkoutSamples from(const Workout& workout);
};
