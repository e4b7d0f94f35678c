/*
 * Breaks a length in seconds into the allowed units from days down, each unit taking what the
 * larger ones leave, and joins the values as positional text.
 */
#include "DurationFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace core {

std::optional<std::string> DurationFormatter::string(double seconds) const {
    // Beyond about 292 billion years the whole seconds no longer fit.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18 || allowedUnits_.empty()) {
        return std::nullopt;
    }
    // Only a length of one second or more gets the sign: -0.5 s truncates to 0 and is shown
    // without a "-".
    const bool negative = seconds <= -1.0;
    auto rest = static_cast<std::uint64_t>(std::trunc(std::fabs(seconds)));
    struct Step {
        DurationUnit unit;
        std::uint64_t length;
    };
    static constexpr Step steps[] = {
        {DurationUnit::day, 86400}, {DurationUnit::hour, 3600}, {DurationUnit::minute, 60}, {DurationUnit::second, 1}};
    std::string text = negative ? "-" : "";
    bool leading = true;
    const Step* last = nullptr;
    for (const Step& step : steps) {
        if (allowedUnits_.contains(step.unit)) {
            last = &step;
        }
    }
    for (const Step& step : steps) {
        if (!allowedUnits_.contains(step.unit)) {
            continue;
        }
        // Example, hours + minutes, 90061 s: hours 90061 / 3600 = 25 leaving 61, minutes 61 / 60 =
        // 1 leaving 1, which is dropped, giving "25:01".
        std::uint64_t value = rest / step.length;
        rest -= value * step.length;
        // What the smallest allowed unit cannot show is dropped.
        if (&step == last) {
            rest = 0;
        }
        // Only the first unit written may go unpadded, and only when it is days or hours.
        const bool padded = !leading || step.unit == DurationUnit::minute || step.unit == DurationUnit::second;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, padded ? "%02llu" : "%llu", static_cast<unsigned long long>(value));
        if (!leading) {
            text += ':';
        }
        text += buffer;
        leading = false;
    }
    return text;
}

}  // namespace core
