#pragma once

#include <memory>
#include <optional>

#include "core/Date.h"
#include "model/Sex.h"

class PushUpSet;

// The active energy of one set and the basal metabolic rate it was computed from, in kilocalories (per day
// for the rate).
struct CalorieEstimate {
    double calories = 0;
    double basalMetabolicRate = 0;
};

// The body data behind the calorie estimate: birthday, weight in pounds, sex and height in inches.
struct BodyMeasurements {
    core::Date birthday;
    double weight = 160;
    Sex sex = Sex::male;
    double heightInches = 66;

    // The values used when nothing is known: born 788,400,000 seconds before `madeAt`, 160 pounds, male,
    // 66 inches.
    static BodyMeasurements defaults(core::Date madeAt);

    // The current measurements of the installed source (the health subsystem's records and stored values);
    // the built-in source gives `defaults` made when it was first asked.
    static BodyMeasurements load();

    // Basal metabolic rate per day (Harris-Benedict in pounds and inches) for an age in whole years;
    // absent when the sex is not set.
    std::optional<double> basalMetabolicRate(int ageYears) const;
    // Whole years from `birthday` to `now` in the app calendar; absent when the calendar cannot tell.
    std::optional<int> ageInYears(core::Date now) const;

    // The estimate for a set of `pushUpCount` push-ups whose first and last time stamps are given; absent
    // when the sex is not set or the age is unknown. The calories are 0 for fewer than 2 push-ups, a missing
    // time stamp or a zero span, and never below 0 (a negative rate at extreme values gives 0).
    std::optional<CalorieEstimate> estimate(int pushUpCount, std::optional<core::Date> first,
                                            std::optional<core::Date> last, core::Date now) const;

    // The estimate of one set with the loaded measurements. Reads the set's push-ups, so it runs on the store
    // context's queue.
    static std::optional<CalorieEstimate> estimateCalories(const PushUpSet& set);
};

// Where `BodyMeasurements::load` gets its values. The health subsystem installs the real source.
class BodyMeasurementsSource {
public:
    virtual ~BodyMeasurementsSource() = default;
    virtual BodyMeasurements load() const = 0;

    static std::shared_ptr<BodyMeasurementsSource> shared();
    // Installs the source in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<BodyMeasurementsSource> install(std::shared_ptr<BodyMeasurementsSource> source);
};
