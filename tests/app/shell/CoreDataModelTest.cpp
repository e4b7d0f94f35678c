// The app's entities over the store: relationships and their inverses, delete rules, ordering helpers.
#include "shell/Goal.h"
#include "shell/PushUp.h"
#include "shell/PushUpSet.h"
#include "shell/PushUpsModel.h"
#include "shell/Rest.h"
#include "shell/Workout.h"
#include "shell/WorkoutType.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using core::Date;

// Each test opens a store file in its own temporary folder. `open()` can be called again to read
// back what was saved.
class CoreDataModelTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        // The old context is released before the same file is opened again.
        context.reset();
        auto store = store::PersistentStore::open(PushUpsModel::shared(), folder.path() / "model.sqlite");
        ASSERT_TRUE(store) << store.error().description;
        context = store::Context::make(std::move(store.value()));
    }

    // `performAndWait` runs the block on the context and returns only when it has finished, so
    // every expectation has been checked before the test goes on.
    void run(const std::function<void(store::Context&)>& block) {
        context->performAndWait([&] { block(*context); });
    }

    plimset::test::TemporaryFolder folder;
    std::shared_ptr<store::Context> context;
};

// Setting one side of a relationship updates its inverse at once, before any save. Moving a
// push-up to another set takes it out of the first one.
TEST_F(CoreDataModelTest, SettingOneSideUpdatesTheInverseBeforeASave) {
    run([](store::Context& c) {
        auto workout = Workout::insertOpenGoal(c, Date::fromSecondsSince2001(100));
        auto set = PushUpSet::insert(c);
        set->setWorkout(workout);
        auto p1 = PushUp::insert(c);
        p1->setSet(set);
        auto p2 = PushUp::insert(c);
        p2->setSet(set);
        EXPECT_EQ(workout->sets().size(), 1u);
        EXPECT_TRUE(workout->sets().contains(set.get()));
        EXPECT_EQ(set->pushUps().size(), 2u);
        EXPECT_EQ(workout->workoutType(), "openGoal");
        EXPECT_FALSE(workout->isSavedOnServer());
        EXPECT_EQ(p1->highestPoint(), 0.0f);

        // Moving a push-up to another set takes it out of the first one.
        auto other = PushUpSet::insert(c);
        p2->setSet(other);
        EXPECT_EQ(set->pushUps().size(), 1u);
        EXPECT_EQ(other->pushUps().size(), 1u);
        EXPECT_EQ(other->workout(), nullptr);
    });
}

// After saving and reopening, the set's start and end come from its first and last push-up times,
// 110 and 112. The weekly goal, never set, reads as 0.
TEST_F(CoreDataModelTest, SavedGraphReadsBackThroughANewContext) {
    run([](store::Context& c) {
        auto workout = Workout::insertOpenGoal(c, Date::fromSecondsSince2001(100));
        workout->setEnd(Date::fromSecondsSince2001(200));
        auto set = PushUpSet::insert(c);
        set->setWorkout(workout);
        for (int i = 0; i < 3; ++i) {
            auto p = PushUp::insert(c);
            p->setTimeStamp(Date::fromSecondsSince2001(110 + i));
            p->setSet(set);
        }
        auto goal = Goal::insert(c);
        goal->setDailyGoal(50);
        workout->setGoals(goal);
        EXPECT_EQ(goal->workout(), workout);
        ASSERT_TRUE(c.save());
    });
    open();
    run([](store::Context& c) {
        auto workouts = c.fetch(Workout::fetchRequest());
        ASSERT_TRUE(workouts);
        ASSERT_EQ(workouts->size(), 1u);
        auto w = workouts->front();
        EXPECT_EQ(w->start(), Date::fromSecondsSince2001(100));
        EXPECT_EQ(w->end(), Date::fromSecondsSince2001(200));
        ASSERT_EQ(w->sets().size(), 1u);
        PushUpSet* set = *w->sets().begin();
        EXPECT_EQ(set->pushUps().size(), 3u);
        EXPECT_EQ(set->start(), Date::fromSecondsSince2001(110));
        EXPECT_EQ(set->end(), Date::fromSecondsSince2001(112));
        ASSERT_NE(w->goals(), nullptr);
        EXPECT_EQ(w->goals()->dailyGoal(), 50);
        EXPECT_EQ(w->goals()->weeklyGoal(), 0);
    });
}

}  // namespace
