// The list at launch: workouts with their totals read from the file, their sets and push-ups left there until a
// screen touches them, and the same answers as walking every push-up.
#include "WorkoutStoreFixture.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"

using core::Date;

namespace {

Date at(double secondsSince2001) { return Date::fromSecondsSince2001(secondsSince2001); }

// What the queries answer over the whole list.
struct Answers {
    int total = 0;
    int lifetime = 0;
    int highest = 0;
    int best = 0;
    double perWorkout = 0;
    double perSet = 0;
    bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answers& a) {
    return out << a.total << "/" << a.lifetime << "/" << a.highest << "/" << a.best << "/" << a.perWorkout << "/"
               << a.perSet;
}

}  // namespace

class WorkoutListLoadTest : public WorkoutStoreFixture {
protected:
    Answers answers() {
        Answers a;
        run([&] {
            a.total = workouts->totalPushUps(at(0), PeriodComponent::all);
            workouts->addLifetimePushUps(a.lifetime);
            workouts->findHighestSetInPeriod(at(0), PeriodComponent::all, a.highest);
            a.perWorkout = workouts->averagePushUpsPerWorkout(workouts->workouts());
            a.perSet = workouts->averagePushUpsPerSet(workouts->workouts());
        });
        workouts->fetchBestWorkoutPushUps([&](int best) { a.best = best; });
        run([] {});  // after the queued query
        return a;
    }
};

TEST_F(WorkoutListLoadTest, TotalsComeFromTheFileAndSetsStayThereUntilTouched) {
    run([&] {
        // 10 in 3 sets, 7 in 7, 5 in one; a workout without sets and one whose only set is empty.
        const std::vector<WorkoutEntry> entries = {{at(1000), 10, 3}, {at(90000), 7, 7}, {at(200000), 5, 1}};
        EXPECT_TRUE(workouts->insertWithPushUps(entries, WorkoutType::manualEntry).empty());
        auto bare = Workout::insert(workouts->context());
        bare->setStart(at(300000));
        bare->setEnd(at(300100));
        auto hollow = Workout::insert(workouts->context());
        hollow->setStart(at(400000));
        hollow->setEnd(at(400100));
        PushUpSet::insert(workouts->context())->setWorkout(hollow);
        workouts->insertWorkout(bare);
        workouts->insertWorkout(hollow);
        ASSERT_TRUE(workouts->context().save());
    });
    const Answers walked = answers();
    EXPECT_EQ(walked, (Answers{22, 22, 5, 10, 22.0 / 5, 22.0 / 12}));

    openStore();
    run([&] {
        // Only the workouts are in memory.
        EXPECT_EQ(workouts->workouts().size(), 5u);
        EXPECT_EQ(workouts->context().registeredCount(), 5u);
        EXPECT_TRUE(workouts->holdsWorkout(at(1000), 10));
        EXPECT_FALSE(workouts->holdsWorkout(at(1000), 11));
    });
    EXPECT_EQ(answers(), walked);
    run([&] {
        // Touching one workout's sets reads them then, and touching the push-ups of one of them reads those of
        // all its siblings at once.
        const auto before = workouts->context().queryCount();
        int pushUps = 0;
        for (const PushUpSet* set : workouts->workouts().front()->sets())
            pushUps += static_cast<int>(set->pushUps().size());
        EXPECT_EQ(pushUps, 10);
        EXPECT_EQ(workouts->context().queryCount(), before + 2);
        EXPECT_EQ(workouts->context().registeredCount(), 5u + 3u + 10u);
    });
}

TEST_F(WorkoutListLoadTest, ARefreshWithPendingChangesCountsThem) {
    run([&] {
        const std::vector<WorkoutEntry> entries = {{at(1000), 10, 2}, {at(90000), 6, 3}};
        EXPECT_TRUE(workouts->insertWithPushUps(entries, WorkoutType::manualEntry).empty());
        ASSERT_TRUE(workouts->context().save());
    });
    openStore();
    run([&] {
        // A set of the first workout deleted, a push-up added to the second, neither saved yet.
        const auto first = workouts->workouts()[0];
        workouts->context().deleteObject(*first->sets().begin());
        const auto second = workouts->workouts()[1];
        auto pushUp = PushUp::insert(workouts->context());
        pushUp->setTimeStamp(at(90000));
        pushUp->setSet((*second->sets().begin())->self<PushUpSet>());
        workouts->loadWorkouts();
        int highest = 0;
        workouts->findHighestSetInPeriod(at(0), PeriodComponent::all, highest);
        EXPECT_EQ(workouts->totalPushUps(at(0), PeriodComponent::all), 5 + 7);
        EXPECT_EQ(highest, 5);
        EXPECT_EQ(workouts->averagePushUpsPerSet(workouts->workouts()), 12.0 / 4);
    });
}

TEST_F(WorkoutListLoadTest, TotalsAreReadForWhatAQueryNeedsAndKeptOnceRead) {
    // Five years of workouts, one every day and a half, of 3 to 9 push-ups in 1 to 3 sets: a year holds about
    // 240, few enough to be read by their rows (in two batches), while the lifetime reads the whole file.
    constexpr int kWorkouts = 1200;
    constexpr double kDay = 86'400;
    std::vector<WorkoutEntry> entries;
    for (int i = 0; i < kWorkouts; ++i) {
        entries.push_back({at(i * 1.5 * kDay), 3 + i % 7, 1 + i % 3});
    }
    run([&] {
        // Newest first, so that the rows run against the order of the starts.
        const std::vector<WorkoutEntry> newestFirst(entries.rbegin(), entries.rend());
        EXPECT_TRUE(workouts->insertWithPushUps(newestFirst, WorkoutType::manualEntry).empty());
        ASSERT_TRUE(workouts->context().save());
    });
    const auto expected = [&](double from, double to) {
        int total = 0;
        for (const WorkoutEntry& e : entries) {
            const double s = e.date->secondsSince2001();
            if (s >= from && s < to) total += static_cast<int>(e.pushUps);
        }
        return total;
    };
    const WorkoutPeriod year = *WorkoutPeriod::containing(at(600 * kDay), PeriodComponent::year, appCalendar());
    const WorkoutPeriod day = *WorkoutPeriod::containing(at(600 * kDay), PeriodComponent::day, appCalendar());

    openStore();
    run([&] {
        store::Context& c = workouts->context();
        auto reads = c.queryCount();
        EXPECT_EQ(workouts->totalPushUps(at(600 * kDay), PeriodComponent::day),
                  expected(day.start.secondsSince2001(), day.end.secondsSince2001()));
        EXPECT_EQ(c.queryCount(), reads + 1);
        reads = c.queryCount();
        EXPECT_EQ(workouts->totalPushUps(at(600 * kDay), PeriodComponent::year),
                  expected(year.start.secondsSince2001(), year.end.secondsSince2001()));
        EXPECT_EQ(c.queryCount(), reads + 2);
        // The sets and push-ups themselves stay in the file.
        EXPECT_EQ(c.registeredCount(), static_cast<std::size_t>(kWorkouts));

        // A workout taken out before its totals were read leaves the others' sums right.
        const auto last = workouts->workouts().back();
        workouts->deleteOne(last);
        int lifetime = 0;
        workouts->addLifetimePushUps(lifetime);
        EXPECT_EQ(lifetime, expected(0, last->start().secondsSince2001()));
        reads = c.queryCount();
        int highest = 0;
        workouts->findHighestSetInPeriod(at(0), PeriodComponent::all, highest);
        EXPECT_EQ(highest, 9);  // nine push-ups in one set
        EXPECT_DOUBLE_EQ(workouts->averagePushUpsPerWorkout(workouts->workouts()),
                         lifetime / static_cast<double>(kWorkouts - 1));
        EXPECT_EQ(c.queryCount(), reads);
    });
}
