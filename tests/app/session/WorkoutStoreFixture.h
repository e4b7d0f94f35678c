#pragma once

// A workout store on a fresh temporary data folder, with the companion services replaced by recording fakes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "DataFolder.h"
#include "ShellFakes.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/WorkoutType.h"
#include "session/WorkoutContext.h"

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

    plimset::test::DataFolder home{Preferences::resetSharedForTesting};
    plimset::test::ShellFakes fakes;
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
};
