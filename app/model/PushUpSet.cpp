/*
 * Reaches a set's push-ups and workout through the store relations, and finds the set's first and
 * last time stamps by sorting its push-ups with PushUp::timeStampAscending.
 */
#include "PushUpSet.h"

#include <algorithm>

#include "PushUp.h"
#include "Workout.h"

store::ToMany<PushUp> PushUpSet::pushUps() const { return relatedMany<PushUp>(kPushUps); }

void PushUpSet::setPushUps(const std::vector<std::shared_ptr<PushUp>>& pushUps) {
    // The store relation takes plain object pointers, and the caller's shared pointers keep the
    // push-ups alive during the call.
    std::vector<store::Object*> raw;
    raw.reserve(pushUps.size());
    for (const auto& p : pushUps) {
        raw.push_back(p.get());
    }
    setToMany(kPushUps, raw);
}

void PushUpSet::addPushUps(const std::vector<std::shared_ptr<PushUp>>& pushUps) {
    for (const auto& p : pushUps) {
        // A push-up that already belongs to this set is skipped, not added again.
        if (p->toOne(PushUp::kSet) != this) {
            addToMany(kPushUps, p.get());
        }
    }
}

std::shared_ptr<Workout> PushUpSet::workout() const { return related<Workout>(kWorkout); }
void PushUpSet::setWorkout(const std::shared_ptr<Workout>& workout) { setToOne(kWorkout, workout.get()); }

std::vector<PushUp*> PushUpSet::sortedPushUps() const {
    auto set = pushUps();
    std::vector<PushUp*> sorted(set.begin(), set.end());
    // One "now" for the whole sort, so that push-ups without a time stamp compare consistently.
    const core::Date now = core::Date::now();
    // The sort is stable, so push-ups with equal time stamps keep the relation's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [now](const PushUp* a, const PushUp* b) { return PushUp::timeStampAscending(*a, *b, now); });
    return sorted;
}

std::optional<core::Date> PushUpSet::start() const {
    auto sorted = sortedPushUps();
    // Each call to start or end sorts the whole set again.
    return sorted.empty() ? std::nullopt : sorted.front()->timeStamp();
}

std::optional<core::Date> PushUpSet::end() const {
    auto sorted = sortedPushUps();
    // A missing stamp counts as now, so end is absent when any push-up lacks a stamp and every
    // stamped one is earlier than now.
    return sorted.empty() ? std::nullopt : sorted.back()->timeStamp();
}
