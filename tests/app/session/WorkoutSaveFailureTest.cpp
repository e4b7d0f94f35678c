// A workout is never lost and never stored twice: the unfinished-workout snapshot outlives every save that
// fails and goes once the workout is in the file; a store that cannot be read answers empty and crashes nothing.
//
// Failing writes come from a trigger put into the store file through a second connection: every insert of a
// workout aborts, so each save that holds one rolls back as a full disk would make it, and dropping the trigger
// is the space coming back.
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <string>

#include "WorkoutStoreFixture.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/Reminder.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/WidgetTimelines.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutRestoreService.h"

using core::Date;
using Refusal = WorkoutRestoreService::Refusal;

namespace {

constexpr const char* kVersion = "9.9";

bool execute(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Counts the session's announcements of a failed save.
struct SaveFailures {
    SaveFailures()
        : token(core::NotificationCenter::defaultCenter().addObserver(UpdatedCoreDataStack::saveFailedNotification,
                                                                      nullptr, nullptr,
                                                                      [this](const core::Notification&) { ++count; })) {
    }
    std::atomic<int> count{0};
    std::unique_ptr<core::ObserverToken> token;
};

}  // namespace

class WorkoutSaveFailureTest : public WorkoutStoreFixture {
protected:
    void blockWrites() {
        ASSERT_TRUE(execute(storeFile(),
                            "CREATE TRIGGER diskFull BEFORE INSERT ON \"Workout\" "
                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
    }
    void allowWrites() { ASSERT_TRUE(execute(storeFile(), "DROP TRIGGER diskFull;")); }

    // Counts `count` push-ups a second apart from `start` the way the workout screen does: each one with the
    // rewrite of the snapshot.
    void count(Date start, int count) {
        run([&] {
            for (int i = 0; i < count; ++i) {
                workouts->addPushUp(start.addingSeconds(i), std::nullopt, std::nullopt,
                                    [&] { UnfinishedWorkoutSnapshot::store(*workouts->currentWorkout(), kVersion); });
            }
        });
    }

    bool end(Date date) {
        std::optional<bool> saved;
        workouts->endWorkout(date, [&](bool written) { saved = written; });
        dispatch::drain();
        run([] {});
        EXPECT_TRUE(saved.has_value());
        return saved.value_or(false);
    }

    std::optional<RestorableWorkout> offer(Refusal* why = nullptr) {
        return WorkoutRestoreService(*workouts, kVersion).loadRestorableWorkout(why);
    }

    bool hasSnapshot() { return UnfinishedWorkoutSnapshot::readBytes().has_value(); }
};

TEST_F(WorkoutSaveFailureTest, AFailedSaveKeepsTheSnapshotAndTheNextLaunchOffersTheWorkoutBack) {
    SaveFailures failures;
    blockWrites();
    const Date start = Date::now();
    count(start, 3);
    EXPECT_FALSE(end(start.addingSeconds(10)));
    EXPECT_TRUE(hasSnapshot());
    EXPECT_EQ(storedCount("Workout"), 0u);
    // Within the session the workout waits in memory for the next save, so it is not offered a second time.
    Refusal why{};
    EXPECT_FALSE(offer(&why));
    EXPECT_EQ(why, Refusal::alreadyStored);
    // Told once per session, however many saves fail.
    for (int again = 0; again < 2; ++again) {
        stack->save();
        run([] {});
    }
    EXPECT_TRUE(workouts->context().hasChanges());
    EXPECT_EQ(failures.count.load(), 1);

    // The process goes (killed, or quit with the disk still full); the space comes back; the next launch.
    allowWrites();
    openStore();
    const auto snapshot = offer();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pushUpCount(), 3);
    EXPECT_EQ(snapshot->startDate, start);
    run([&] { ASSERT_EQ(workouts->restoreWorkout(*snapshot), RestoreOutcome::restored); });
    count(start.addingSeconds(30), 2);  // counting on after the restore
    EXPECT_TRUE(end(start.addingSeconds(40)));
    EXPECT_FALSE(hasSnapshot());
    EXPECT_EQ(storedCount("Workout"), 1u);
    EXPECT_EQ(storedCount("PushUp"), 5u);
    openStore();
    EXPECT_FALSE(offer(&why));
    EXPECT_EQ(why, Refusal::nothingStored);
}

TEST_F(WorkoutSaveFailureTest, WhenSpaceReturnsTheNextSaveOfTheSessionWritesThePendingWorkoutToo) {
    blockWrites();
    const Date start = Date::now();
    count(start, 4);
    EXPECT_FALSE(end(start.addingSeconds(5)));
    allowWrites();
    count(start.addingSeconds(60), 2);
    EXPECT_TRUE(end(start.addingSeconds(70)));
    EXPECT_FALSE(hasSnapshot());
    EXPECT_EQ(storedCount("Workout"), 2u);
    EXPECT_EQ(storedCount("PushUp"), 6u);
}

TEST_F(WorkoutSaveFailureTest, QuittingRemovesTheSnapshotOnlyWhenTheWorkoutIsWritten) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "disk full" : "disk with room");
        openStore();
        if (full) blockWrites();
        const Date start = Date::now().addingSeconds(full ? 100 : 0);
        count(start, 5);
        EXPECT_EQ(workouts->endWorkoutAndWait(start.addingSeconds(9), 5.0), !full);
        EXPECT_EQ(hasSnapshot(), full);
        // The next launch offers the workout exactly when the file does not hold it.
        if (full) allowWrites();
        openStore();
        Refusal why{};
        const auto snapshot = offer(&why);
        EXPECT_EQ(snapshot.has_value(), full);
        if (!full) {
            EXPECT_EQ(why, Refusal::nothingStored);
        }
        if (snapshot) {
            run([&] { ASSERT_EQ(workouts->restoreWorkout(*snapshot), RestoreOutcome::restored); });
            EXPECT_TRUE(end(start.addingSeconds(20)));
        }
    }
    EXPECT_EQ(storedCount("Workout"), 2u);
    EXPECT_EQ(storedCount("PushUp"), 10u);
    EXPECT_FALSE(hasSnapshot());
}

TEST_F(WorkoutSaveFailureTest, ASnapshotOfAStoredWorkoutIsNotOfferedAgain) {
    // The snapshot of a stored workout survives when removing it fails (its own settings write on a full
    // disk), or comes from an older version that removed it too early.
    const Date start = Date::now();
    count(start, 4);
    const std::string bytes = *UnfinishedWorkoutSnapshot::readBytes();
    EXPECT_TRUE(end(start.addingSeconds(10)));
    const RestorableWorkout stored = *RestorableWorkout::decode(bytes);

    struct Case {
        const char* name;
        double startShift;
        int extraPushUps;  // push-ups added to (or, negative, dropped from) the stored workout's
        bool offered;
    };
    for (const Case& c :
         {Case{"the stored workout", 0, 0, false}, Case{"fewer push-ups: its last writes failed", 0, -2, false},
          Case{"more push-ups than stored", 0, 1, true}, Case{"another start", 1, 0, true}}) {
        SCOPED_TRACE(c.name);
        RestorableWorkout snapshot = stored;
        snapshot.startDate = start.addingSeconds(c.startShift);
        auto& pushUps = snapshot.sets.back().pushUps;
        for (int i = 0; i < c.extraPushUps; ++i) pushUps.push_back(pushUps.back());
        for (int i = 0; i < -c.extraPushUps; ++i) pushUps.pop_back();
        ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot));
        for (int launch = 0; launch < 2; ++launch) {
            Refusal why{};
            EXPECT_EQ(offer(&why).has_value(), c.offered);
            if (!c.offered) {
                EXPECT_EQ(why, Refusal::alreadyStored);
            }
            openStore();
        }
        EXPECT_TRUE(hasSnapshot());  // offering never changes what is stored
    }
    EXPECT_EQ(storedCount("Workout"), 1u);
}

TEST_F(WorkoutSaveFailureTest, QuittingTellsWhetherTheWorkoutWasWrittenWhateverElseIsPending) {
    // A change made after the workout's save (here by the widget reload at the end of it) stays pending; the
    // workout is written all the same.
    struct InsertingReload final : WidgetTimelines {
        WorkoutContext* workouts = nullptr;
        void reloadAllTimelines() override { Reminder::insert(workouts->context()); }
    };
    auto reload = std::make_shared<InsertingReload>();
    reload->workouts = workouts.get();
    WidgetTimelines::install(reload);
    count(Date::now(), 2);
    EXPECT_TRUE(workouts->endWorkoutAndWait(Date::now().addingSeconds(3), 5.0));
    EXPECT_TRUE(workouts->context().hasChanges());
    WidgetTimelines::install(fakes.widgets);
    EXPECT_EQ(storedCount("PushUp"), 2u);
    EXPECT_FALSE(hasSnapshot());
}

TEST_F(WorkoutSaveFailureTest, DeletingRestoredWorkoutsTouchesHealthRecordsOnlyWhenSharingIsAuthorized) {
    for (const int status : {HealthKitSetupAssistant::denied, HealthKitSetupAssistant::sharingAuthorized}) {
        fakes.health->setStatus(status);
        const Date date = Date::now().addingSeconds(-3600.0 * status);
        run([&] { ASSERT_TRUE(workouts->insertWithPushUps(date, WorkoutType::serverRestoredBackup, 3)); });
        workouts->deleteRestoredWorkouts();
        run([] {});
        dispatch::drain();
        const bool authorized = status == HealthKitSetupAssistant::sharingAuthorized;
        EXPECT_EQ(fakes.health->deleted(), authorized ? std::vector<Date>{date} : std::vector<Date>{}) << status;
    }
    EXPECT_EQ(storedCount("Workout"), 0u);
}

TEST_F(WorkoutSaveFailureTest, AStoreThatCannotBeReadAnswersEveryQueryEmpty) {
    // Random bytes where the file should be: the launch goes on, every total is 0, nothing is written.
    workouts.reset();
    stack.reset();
    std::string garbage(20480, '\0');
    std::uint32_t seed = 16;
    for (char& c : garbage) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::filesystem::remove(storeFile().string() + "-wal");
    std::filesystem::remove(storeFile().string() + "-shm");
    std::ofstream(storeFile(), std::ios::binary | std::ios::trunc) << garbage;
    openStore();
    EXPECT_TRUE(stack->failedToLoad());
    const Date now = Date::now();
    run([&] {
        for (const PeriodComponent component :
             {PeriodComponent::day, PeriodComponent::weekOfYear, PeriodComponent::month, PeriodComponent::year}) {
            EXPECT_EQ(workouts->totalPushUps(now, component), 0);
        }
        int lifetime = 0;
        workouts->addLifetimePushUps(lifetime);
        EXPECT_EQ(lifetime, 0);
        EXPECT_TRUE(workouts->workouts().empty());
    });
    std::optional<int> today;
    workouts->fetchTotalPushUps(now, PeriodComponent::day, [&](int total) { today = total; });
    run([] {});
    EXPECT_EQ(today, 0);
    // A workout can still be counted and ended; its save fails, so its snapshot stays for a later launch.
    SaveFailures failures;
    count(now, 2);
    EXPECT_FALSE(end(now.addingSeconds(5)));
    EXPECT_TRUE(hasSnapshot());
    EXPECT_EQ(failures.count.load(), 0);  // the launch already said that nothing is saved this session
    std::ifstream in(storeFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}
