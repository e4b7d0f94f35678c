// The app's entities over the store: relationships and their inverses, delete rules, ordering helpers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "TestEnvironment.h"
#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Reminder.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"

namespace {

using core::Date;

// Each test gets its own temporary folder holding model.sqlite.
class CoreDataModelTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Releasing the old context before opening again makes each reopen read the file afresh, so
    // later fetches see only what was saved.
    void open() {
        context.reset();
        auto store = store::PersistentStore::open(PushUpsModel::shared(), folder.path() / "model.sqlite");
        ASSERT_TRUE(store) << store.error().localizedDescription;
        context = store::Context::make(std::move(store.value()));
    }

    // performAndWait runs the block on the context and returns only once it is done, so
    // expectations inside it finish before run returns.
    void run(const std::function<void(store::Context&)>& block) {
        context->performAndWait([&] { block(*context); });
    }

    plimset::test::TemporaryFolder folder;
    std::shared_ptr<store::Context> context;
};

// Relationships are read back on both sides with no save in between.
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
        // Reassigning p2 moves it: the first set drops from 2 push-ups to 1 and the other set
        // gains it, though that set has no workout.
        p2->setSet(other);
        EXPECT_EQ(set->pushUps().size(), 1u);
        EXPECT_EQ(other->pushUps().size(), 1u);
        EXPECT_EQ(other->workout(), nullptr);
    });
}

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
    // Reopening means the checks below read from the saved file, not from the first context's
    // objects.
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
        // The set's start and end come from its earliest and latest push-up time stamps, 110 and
        // 112.
        EXPECT_EQ(set->start(), Date::fromSecondsSince2001(110));
        EXPECT_EQ(set->end(), Date::fromSecondsSince2001(112));
        ASSERT_NE(w->goals(), nullptr);
        EXPECT_EQ(w->goals()->dailyGoal(), 50);
        // A goal field never set reads as 0.
        EXPECT_EQ(w->goals()->weeklyGoal(), 0);
    });
}

// Runs SQL straight on a closed store file (what an older version left behind); answers the first column of the
// last row, if any.
std::string onFile(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string last;
    char* error = nullptr;
    // The callback overwrites `last` on every row, so after the call it holds the last row's first
    // column. It is empty when there are no rows or that value is NULL. Returning 0 lets
    // sqlite3_exec go on to the next row.
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
            return 0;
        },
        &last, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    // sqlite3_free accepts a null pointer, so this also runs when no error was set.
    sqlite3_free(error);
    sqlite3_close(db);
    return last;
}

TEST_F(CoreDataModelTest, AnOlderFileWithoutRemindersGainsThemOnOpenAndKeepsItsWorkouts) {
    run([](store::Context& c) {
        auto workout = Workout::insertOpenGoal(c, Date::fromSecondsSince2001(100));
        auto set = PushUpSet::insert(c);
        set->setWorkout(workout);
        for (int i = 0; i < 2; ++i) {
            auto p = PushUp::insert(c);
            p->setTimeStamp(Date::fromSecondsSince2001(110 + i));
            p->setSet(set);
        }
        ASSERT_TRUE(c.save());
    });
    // Dropping the context closes the store, so the raw SQL below edits a file no context holds
    // open.
    context.reset();
    // The file as a version before reminders wrote it: no Reminder table, no schema version.
    const auto file = folder.path() / "model.sqlite";
    // Dropping the Reminder table and zeroing user_version leave only the workout tables behind.
    onFile(file, "DROP TABLE \"Reminder\"; PRAGMA user_version = 0;");
    ASSERT_EQ(onFile(file, "SELECT count(*) FROM sqlite_master WHERE name = 'Reminder'"), "0");

    open();
    // A user_version equal to PushUpsModel::version shows that opening upgraded the file.
    EXPECT_EQ(onFile(file, "PRAGMA user_version"), std::to_string(PushUpsModel::version));
    run([](store::Context& c) {
        const auto workouts = c.fetch(Workout::fetchRequest());
        ASSERT_TRUE(workouts);
        ASSERT_EQ(workouts->size(), 1u);
        EXPECT_EQ(workouts->front()->start(), Date::fromSecondsSince2001(100));
        ASSERT_EQ(workouts->front()->sets().size(), 1u);
        EXPECT_EQ((*workouts->front()->sets().begin())->pushUps().size(), 2u);

        // Fetching reminders only succeeds if opening recreated the table; it starts empty.
        const auto reminders = c.fetch(Reminder::fetchRequest());
        ASSERT_TRUE(reminders) << reminders.error().localizedDescription;
        EXPECT_TRUE(reminders->empty());
        auto reminder = Reminder::insert(c);
        reminder->setMessage("Time for push-ups!");
        reminder->setFireDate(Date::fromSecondsSince2001(3600));
        ASSERT_TRUE(c.save());
    });

    // The reminder saved above must survive a further reopen, with its unset fields read back as
    // defaults.
    open();
    run([](store::Context& c) {
        const auto reminders = c.fetch(Reminder::fetchRequest());
        ASSERT_TRUE(reminders);
        ASSERT_EQ(reminders->size(), 1u);
        const auto& reminder = reminders->front();
        EXPECT_EQ(reminder->message(), "Time for push-ups!");
        EXPECT_EQ(reminder->fireDate(), Date::fromSecondsSince2001(3600));
        EXPECT_FALSE(reminder->active()) << "defaulted";
        EXPECT_FALSE(reminder->daysData());
        EXPECT_FALSE(reminder->identifiers());
        EXPECT_EQ(c.fetch(Workout::fetchRequest())->size(), 1u);
    });
}

TEST_F(CoreDataModelTest, DeletingAWorkoutDeletesItsSetsPushUpsRestsAndGoal) {
    run([](store::Context& c) {
        // Two workouts, each with 2 sets of 3 push-ups, one rest and one goal: 2, 4, 12, 2 and 2
        // rows before the delete.
        for (double start : {100.0, 500.0}) {
            auto workout = Workout::insertOpenGoal(c, Date::fromSecondsSince2001(start));
            for (int s = 0; s < 2; ++s) {
                auto set = PushUpSet::insert(c);
                set->setWorkout(workout);
                for (int p = 0; p < 3; ++p) {
                    PushUp::insert(c)->setSet(set);
                }
            }
            auto rest = Rest::insert(c);
            rest->setWorkout(workout);
            auto goal = Goal::insert(c);
            goal->setWorkout(workout);
        }
        ASSERT_TRUE(c.save());
    });
    open();
    auto count = [](store::Context& c, const char* entity) {
        return c.fetch(store::FetchRequest(entity)).value().size();
    };
    run([&](store::Context& c) {
        auto request = Workout::fetchRequest();
        // Only the workout starting at 100 matches, so exactly one is deleted.
        request.predicate = store::Key("start") == Date::fromSecondsSince2001(100);
        auto workouts = c.fetch(request).value();
        ASSERT_EQ(workouts.size(), 1u);
        c.deleteObject(workouts.front());
        // Gone from every fetch before the save.
        EXPECT_EQ(count(c, "Workout"), 1u);
        EXPECT_EQ(count(c, "PushUpSet"), 2u);
        EXPECT_EQ(count(c, "PushUp"), 6u);
        EXPECT_EQ(count(c, "Rest"), 1u);
        EXPECT_EQ(count(c, "Goal"), 1u);
        ASSERT_TRUE(c.save());
    });
    // The same counts after reopening show the cascade was saved to the file.
    open();
    run([&](store::Context& c) {
        EXPECT_EQ(count(c, "Workout"), 1u);
        EXPECT_EQ(count(c, "PushUpSet"), 2u);
        EXPECT_EQ(count(c, "PushUp"), 6u);
        EXPECT_EQ(count(c, "Rest"), 1u);
        EXPECT_EQ(count(c, "Goal"), 1u);
    });
}

TEST_F(CoreDataModelTest, SetStartAndEndFollowThePushUpOrdering) {
    run([](store::Context& c) {
        // A set with no push-ups, or whose push-ups all lack a time stamp, has no start and no
        // end.
        auto empty = PushUpSet::insert(c);
        EXPECT_EQ(empty->start(), std::nullopt);
        EXPECT_EQ(empty->end(), std::nullopt);

        auto unstamped = PushUpSet::insert(c);
        PushUp::insert(c)->setSet(unstamped);
        PushUp::insert(c)->setSet(unstamped);
        EXPECT_EQ(unstamped->start(), std::nullopt);
        EXPECT_EQ(unstamped->end(), std::nullopt);

        auto single = PushUpSet::insert(c);
        auto only = PushUp::insert(c);
        only->setTimeStamp(Date::fromSecondsSince2001(42));
        only->setSet(single);
        EXPECT_EQ(single->start(), Date::fromSecondsSince2001(42));
        EXPECT_EQ(single->end(), single->start());

        // A push-up without a time stamp counts as now: after every push-up stamped in the past.
        auto mixed = PushUpSet::insert(c);
        auto missing = PushUp::insert(c);
        missing->setSet(mixed);
        for (double t : {30.0, 10.0, 20.0}) {
            auto p = PushUp::insert(c);
            p->setTimeStamp(Date::fromSecondsSince2001(t));
            p->setSet(mixed);
        }
        // Sorting gives 10, 20, 30 and then the unstamped push-up. So start is 10, but end has no
        // value, since the last push-up has no stamp.
        auto sorted = mixed->sortedPushUps();
        ASSERT_EQ(sorted.size(), 4u);
        EXPECT_EQ(sorted.front()->timeStamp(), Date::fromSecondsSince2001(10));
        EXPECT_EQ(sorted.back(), missing.get());
        EXPECT_EQ(mixed->start(), Date::fromSecondsSince2001(10));
        EXPECT_EQ(mixed->end(), std::nullopt);
        EXPECT_TRUE(PushUp::timeStampAscending(*sorted[0], *missing));
        EXPECT_FALSE(PushUp::timeStampAscending(*missing, *sorted[0]));
    });
}

TEST_F(CoreDataModelTest, AddSetsAndSetRestsKeepBothSidesInStep) {
    run([](store::Context& c) {
        auto workout = Workout::insertOpenGoal(c, Date::fromSecondsSince2001(1));
        auto s1 = PushUpSet::insert(c);
        auto s2 = PushUpSet::insert(c);
        s1->setWorkout(workout);
        // addSets adds s2 and keeps s1, which is already there, giving 2 sets.
        workout->addSets({s1, s2});
        EXPECT_EQ(workout->sets().size(), 2u);
        EXPECT_EQ(s2->workout(), workout);

        auto r1 = Rest::insert(c);
        auto r2 = Rest::insert(c);
        r1->setWorkout(workout);
        // setRests replaces the whole relationship, so r1 loses its workout and only r2 remains.
        workout->setRests({r2});
        EXPECT_EQ(r1->workout(), nullptr);
        EXPECT_EQ(r2->workout(), workout);
        EXPECT_EQ(workout->rests().toVector(), std::vector<std::shared_ptr<Rest>>{r2});

        auto goal = Goal::insert(c);
        EXPECT_EQ(goal->dailyGoal(), 0);
        EXPECT_EQ(goal->weeklyGoal(), 0);
        EXPECT_EQ(goal->monthlyGoal(), 0);
        EXPECT_EQ(goal->yearlyGoal(), 0);
    });
}

TEST(WorkoutTypeTest, RawValuesAreTheCaseNamesExactly) {
    for (auto type : {WorkoutType::openGoal, WorkoutType::manualEntry, WorkoutType::developerOverride,
                      WorkoutType::serverRestoredBackup}) {
        // Every case round-trips through its raw name.
        EXPECT_EQ(workoutTypeFromRawValue(rawValue(type)), type);
    }
    EXPECT_EQ(rawValue(WorkoutType::serverRestoredBackup), "serverRestoredBackup");
    // Parsing is case-sensitive, and an empty name gives no type.
    EXPECT_EQ(workoutTypeFromRawValue("OpenGoal"), std::nullopt);
    EXPECT_EQ(workoutTypeFromRawValue("manualentry"), std::nullopt);
    EXPECT_EQ(workoutTypeFromRawValue(""), std::nullopt);
}

}  // namespace
