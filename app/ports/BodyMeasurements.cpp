/*
 * Estimates the calories of a push-up set from body data supplied by a replaceable source. A
 * lazily made slot holds that source and falls back to a built-in one that returns fixed defaults.
 * load reads the source, estimateCalories takes a set's first and last time stamps, and estimate
 * combines the age in the app calendar, the basal rate and the set's duration.
 */
#include "ports/BodyMeasurements.h"

#include <cmath>
#include <tuple>
#include <vector>

#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/WorkoutPeriod.h"
#include "ports/ServiceSlot.h"

namespace {

constexpr double kDefaultAgeSeconds = 788'400'000.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kActivityFactor = 6.91;
constexpr double kSecondsPerMinute = 60.0;

// The built-in source: the defaults, made once when first asked.
class DefaultBodyMeasurements final : public BodyMeasurementsSource {
public:
    // The defaults, including the birthday, are fixed at construction, so the age they give grows
    // as time passes.
    DefaultBodyMeasurements() : value_(BodyMeasurements::defaults(core::Date::now())) {}
    BodyMeasurements load() const override { return value_; }

private:
    BodyMeasurements value_;
};

ServiceSlot<BodyMeasurementsSource>& bodyMeasurementsSourceSlot() {
    static ServiceSlot<BodyMeasurementsSource> instance([] { return std::make_shared<DefaultBodyMeasurements>(); });
    return instance;
}

}  // namespace

std::shared_ptr<BodyMeasurementsSource> BodyMeasurementsSource::shared() { return bodyMeasurementsSourceSlot().get(); }
std::shared_ptr<BodyMeasurementsSource> BodyMeasurementsSource::install(
    std::shared_ptr<BodyMeasurementsSource> source) {
    return bodyMeasurementsSourceSlot().install(std::move(source));
}

BodyMeasurements BodyMeasurements::defaults(core::Date madeAt) {
    BodyMeasurements value;
    value.birthday = madeAt.addingSeconds(-kDefaultAgeSeconds);
    return value;
}

BodyMeasurements BodyMeasurements::load() { return BodyMeasurementsSource::shared()->load(); }

std::optional<double> BodyMeasurements::basalMetabolicRate(int ageYears) const {
    const double age = ageYears;
    switch (sex) {
        case Sex::male:
            // Example: male, 160 pounds, 66 inches and age 25 give 66 + 996.8 + 838.2 - 170 = 1731
            // per day.
            return 66.0 + 6.23 * weight + 12.7 * heightInches - 6.8 * age;
        case Sex::female:
            return 655.0 + 4.35 * weight + 4.7 * heightInches - 4.7 * age;
        case Sex::notSet:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<CalorieEstimate> BodyMeasurements::estimate(int pushUpCount, std::optional<core::Date> first,
                                                          std::optional<core::Date> last, core::Date now) const {
    const std::optional<int> age = ageInYears(now);
    if (!age) return std::nullopt;
    const std::optional<double> rate = basalMetabolicRate(*age);
    if (!rate) return std::nullopt;
    CalorieEstimate result{0, *rate};
    // Fewer than two push-ups or a missing time stamp keep the calories at 0, but the rate is
    // still reported.
    if (pushUpCount < 2 || !first || !last) return result;
    const double span = std::fabs(last->secondsSince(*first));
    // The span is an absolute value, so the order of first and last does not matter. The negated
    // test also rejects a NaN span.
    if (!(span > 0) || !std::isfinite(span)) return result;
    // The daily rate is spread over the minutes of a day and scaled by the activity factor over
    // the set's minutes. A rate of 1731 and a 60-second span give 1731 / 1440 × 6.91 × 1 ≈ 8.31.
    const double calories = *rate / kMinutesPerDay * kActivityFactor * (span / kSecondsPerMinute);
    // A rate below zero (extreme ages or values) or one that is not a number burns nothing.
    result.calories = std::isfinite(calories) && calories > 0 ? calories : 0;
    return result;
}

std::optional<int> BodyMeasurements::ageInYears(core::Date now) const {
    const core::Calendar& calendar = appCalendar();
    const core::DateComponents born = calendar.components(birthday);
    const core::DateComponents today = calendar.components(now);
    // A missing year on either side makes the age unknown; any other missing component counts as
    // the start of its unit.
    if (!born.year || !today.year) return std::nullopt;
    int years = *today.year - *born.year;
    // Not yet had this year's birthday: one year less.
    const auto rest = [](const core::DateComponents& c) {
        return std::make_tuple(c.month.value_or(1), c.day.value_or(1), c.hour.value_or(0), c.minute.value_or(0),
                               c.second.value_or(0), c.nanosecond.value_or(0));
    };
    // Month, day and time compare lexicographically. Born 10 March 2000 with now 9 March 2025
    // gives 25 - 1 = 24.
    if (rest(today) < rest(born)) --years;
    return years;
}

std::optional<CalorieEstimate> BodyMeasurements::estimateCalories(const PushUpSet& set) {
    const BodyMeasurements measurements = load();
    const std::vector<PushUp*> sorted = set.sortedPushUps();
    std::optional<core::Date> first;
    std::optional<core::Date> last;
    if (!sorted.empty()) {
        first = sorted.front()->timeStamp();
        last = sorted.back()->timeStamp();
    }
    return measurements.estimate(static_cast<int>(sorted.size()), first, last, core::Date::now());
}
