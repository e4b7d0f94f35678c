#pragma once

// The ten-year history the benchmarks measure against: one workout a day for 3,650 days up to `last`, at hours
// that vary over the day, each 20 minutes long with `sets` sets of `pushUpsPerSet` push-ups two seconds apart
// (100 s between sets). Written into the given context on its queue; the caller saves.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "BenchSupport.h"
#include "core/Date.h"
#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "store/Context.h"

namespace plimset::bench {

struct TenYearHistory {
    int workouts = 3650;
    int sets = 10;
    int pushUpsPerSet = 10;
    double last = 730000000;        // early 2024, in seconds since 2001
    bool shortSetEachWeek = false;  // the second set of every seventh workout has three push-ups fewer
    bool restsAndGoals = false;     // two rests and a daily goal of 100 per workout
};

inline void writeTenYearHistory(store::Context& c, const TenYearHistory& shape) {
    constexpr double kDay = 86400;
    for (int w = 0; w < shape.workouts; ++w) {
        const double start = shape.last - (shape.workouts - w) * kDay + 3600 * (w % 12);
        auto workout = Workout::insertOpenGoal(c, core::Date::fromSecondsSince2001(start));
        workout->setEnd(core::Date::fromSecondsSince2001(start + 1200));
        for (int s = 0; s < shape.sets; ++s) {
            auto set = PushUpSet::insert(c);
            set->setWorkout(workout);
            const int count = shape.pushUpsPerSet - (shape.shortSetEachWeek && w % 7 == 0 && s == 1 ? 3 : 0);
            for (int p = 0; p < count; ++p) {
                auto pushUp = PushUp::insert(c);
                pushUp->setTimeStamp(core::Date::fromSecondsSince2001(start + s * 100 + p * 2));
                pushUp->setSet(set);
            }
        }
        if (!shape.restsAndGoals) continue;
        for (int r = 0; r < 2; ++r) {
            auto rest = Rest::insert(c);
            rest->setStartDate(core::Date::fromSecondsSince2001(start + r * 300 + 50));
            rest->setEndDate(core::Date::fromSecondsSince2001(start + r * 300 + 80));
            rest->setWorkout(workout);
        }
        auto goal = Goal::insert(c);
        goal->setDailyGoal(100);
        goal->setTimestamp(core::Date::fromSecondsSince2001(start + 1200));
        goal->setWorkout(workout);
    }
}

// A store file at `file` holding the history of `shape`, saved; the benchmark stops when it cannot be written.
inline void writeHistoryFile(const std::filesystem::path& file, const TenYearHistory& shape) {
    auto store = store::PersistentStore::open(PushUpsModel::shared(), file);
    if (!store) {
        std::cerr << store.error().localizedDescription << "\n";
        std::abort();
    }
    auto context = store::Context::make(std::move(store.value()));
    context->performAndWait([&] {
        writeTenYearHistory(*context, shape);
        if (auto saved = context->save(); !saved) {
            std::cerr << saved.error().localizedDescription << "\n";
            std::abort();
        }
    });
}

}  // namespace plimset::bench
