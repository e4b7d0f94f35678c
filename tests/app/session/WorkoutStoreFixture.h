#pragma once

// A workout store on a fresh temporary data folder, with the companion services replaced by recording fakes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "ShellFakes.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "store/PersistentStore.h"

// Which workout of `WorkoutStoreFixture::insertDayOfThreeAfterADayOfOne`'s history a deletion takes.
struct DeletedPosition {
    const char* name;
    std::size_t index;
};
inline constexpr DeletedPosition kDeletedPositions[] = {
    {"TheOnlyOneOfTheDayBefore", 0}, {"TheFirstOfTheDay", 1}, {"AMiddleOne", 2}, {"TheLastAndNewest", 3}};
inline std::string deletedPositionName(const ::testing::TestParamInfo<DeletedPosition>& info) {
    return info.param.name;
}

class WorkoutStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::manualClock().setWallTime(plimset::test::kDefaultWallTime);
        openStore();
    }

    void TearDown() override {
        dispatch::drain();
        workouts.reset();
        stack.reset();
    }

    std::filesystem::path storeFile() const { return home.path() / "store.sqlite"; }

    // Opens (again) the store file with a new stack and workout store, as a new launch would.
    void openStore() {
        dispatch::drain();
        workouts.reset();
        stack.reset();
        UpdatedCoreDataStack::Options options;
        options.storeFile = storeFile();
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        workouts = std::make_unique<WorkoutContext>(*stack, Preferences::shared());
    }

    void run(const std::function<void()>& block) { workouts->context().performAndWait(block); }

    // A finished open-goal workout of `count` push-ups in `sets` sets, started at `date`.
    void insert(core::Date date, long long count, long long sets = 1) {
        run([&] { ASSERT_TRUE(workouts->insertWithPushUps(WorkoutEntry{date, count, sets}, WorkoutType::openGoal)); });
    }

    // The number of stored rows of an entity, read through a second store on the same file.
    std::size_t storedCount(const char* entity) {
        auto opened = store::PersistentStore::open(PushUpsModel::shared(), storeFile());
        if (!opened) return 0;
        auto context = store::Context::make(std::move(opened.value()));
        std::size_t count = 0;
        context->performAndWait([&] {
            auto result = context->fetch(store::FetchRequest(entity));
            count = result ? result.value().size() : 0;
        });
        return count;
    }

    // One stored workout as a new launch reads it: its start and its push-ups.
    struct Stored {
        core::Date start;
        long long pushUps = 0;
        bool operator==(const Stored&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Stored& stored) {
            return out << stored.start.secondsSince2001() << ": " << stored.pushUps;
        }
    };
    // The workouts in the file, by start, read through a second store on it (the store in use stays open).
    std::vector<Stored> storedWorkouts() {
        std::vector<Stored> stored;
        auto opened = store::PersistentStore::open(PushUpsModel::shared(), storeFile());
        if (!opened) return stored;
        auto context = store::Context::make(std::move(opened.value()));
        context->performAndWait([&] {
            auto result = context->fetch(Workout::fetchRequest());
            if (!result) return;
            for (const auto& workout : result.value()) {
                Stored one{workout->start()};
                for (const PushUpSet* set : workout->sets())
                    one.pushUps += static_cast<long long>(set->pushUps().size());
                stored.push_back(one);
            }
        });
        std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.start < b.start; });
        return stored;
    }
    // Three workouts on the day of `morning` (then, 5 hours and 12 hours later) after one on the evening before
    // (13 hours earlier), of 3, 5, 7 and 9 push-ups in start order: each place in a day, and a day of one.
    std::vector<Stored> insertDayOfThreeAfterADayOfOne(core::Date morning) {
        const std::vector<Stored> history{{morning.addingSeconds(-13 * 3600), 3},
                                          {morning, 5},
                                          {morning.addingSeconds(5 * 3600), 7},
                                          {morning.addingSeconds(12 * 3600), 9}};
        for (const Stored& workout : history) insert(workout.start, workout.pushUps);
        return history;
    }
    static std::vector<Stored> without(std::vector<Stored> history, std::size_t index) {
        history.erase(history.begin() + static_cast<std::ptrdiff_t>(index));
        return history;
    }
    static long long pushUpsOf(const std::vector<Stored>& workouts) {
        long long total = 0;
        for (const Stored& workout : workouts) total += workout.pushUps;
        return total;
    }

    // The finished workouts of the list: starts and push-ups, in list order.
    std::vector<Stored> listedWorkouts() {
        std::vector<Stored> listed;
        run([&] {
            for (const auto& workout : workouts->workouts()) {
                int count = 0;
                workouts->addPushUpCount(*workout, count);
                listed.push_back({workout->start(), count});
            }
        });
        return listed;
    }

    plimset::test::DataFolder home{Preferences::resetSharedForTesting};
    plimset::test::ShellFakes fakes;
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
};
