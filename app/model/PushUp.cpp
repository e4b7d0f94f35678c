/*
 * Reads and writes a push-up's stored attributes and its set relation by the index constants of
 * PushUp, and orders push-ups by time stamp.
 */
#include "PushUp.h"

#include "PushUpSet.h"

// Reads the clock on every call, so a sort should go through the overload that takes one fixed
// now.
bool PushUp::timeStampAscending(const PushUp& a, const PushUp& b) {
    return timeStampAscending(a, b, core::Date::now());
}

// Example: a has no stamp and b is stamped yesterday, so a counts as now, the result is false, and
// b sorts first.
bool PushUp::timeStampAscending(const PushUp& a, const PushUp& b, core::Date now) {
    return a.timeStamp().value_or(now) < b.timeStamp().value_or(now);
}

std::optional<core::Date> PushUp::timeStamp() const { return value(kTimeStamp).date(); }
void PushUp::setTimeStamp(std::optional<core::Date> timeStamp) { setValue(kTimeStamp, timeStamp); }
// An unset point reads as 0.
float PushUp::highestPoint() const { return value(kHighestPoint).float32().value_or(0.0f); }
void PushUp::setHighestPoint(float centimetres) { setValue(kHighestPoint, centimetres); }
float PushUp::lowestPoint() const { return value(kLowestPoint).float32().value_or(0.0f); }
void PushUp::setLowestPoint(float centimetres) { setValue(kLowestPoint, centimetres); }

std::shared_ptr<PushUpSet> PushUp::set() const { return related<PushUpSet>(kSet); }
void PushUp::setSet(const std::shared_ptr<PushUpSet>& set) { setToOne(kSet, set.get()); }
