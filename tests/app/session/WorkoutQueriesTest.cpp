// Period queries, deletions, the factory of finished workouts, the calorie estimate and the user's days.
#include <algorithm>
#include <cmath>
#include <limits>

#include "WorkoutStoreFixture.h"
#include "core/Calendar.h"
#include "core/Locale.h"
#include "core/TimeZone.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/BodyMeasurements.h"
#include "session/User.h"

using core::Date;

namespace {

Date at(double secondsSince2001) { return Date::fromSecondsSince2001(secondsSince2001); }

// A local wall time in the app calendar.
Date local(int year, int month, int day, int hour, int minute = 0) {
    core::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    return *appCalendar().date(c);
}

}  // namespace

class WorkoutQueriesTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        core::setCurrentTimeZone("Europe/Berlin");
        WorkoutStoreFixture::SetUp();
    }
    void TearDown() override {
        WorkoutStoreFixture::TearDown();
        core::setCurrentTimeZone(std::nullopt);
    }
};

TEST_F(WorkoutQueriesTest, PeriodQueriesAgreeWithTheCalendarAcrossTheYearEndAndDaylightSaving) {
    // Around the year end, the spring change (02:00 -> 03:00 on 31 March 2024) and the autumn change
    // (03:00 -> 02:00 on 27 October 2024) in Berlin; counts differ so every mix-up shows.
    const std::vector<std::pair<Date, int>> entries = {
        {local(2023, 12, 31, 23, 50), 3}, {local(2024, 1, 1, 0, 10), 5},    {local(2024, 1, 1, 0, 10), 7},
        {local(2024, 1, 7, 23, 59), 11},  {local(2024, 1, 8, 0, 0), 13},    {local(2024, 3, 30, 23, 30), 17},
        {local(2024, 3, 31, 1, 59), 19},  {local(2024, 3, 31, 3, 0), 23},   {local(2024, 3, 31, 23, 59), 29},
        {local(2024, 4, 1, 0, 0), 31},    {local(2024, 10, 27, 2, 30), 37}, {local(2024, 10, 27, 23, 0), 41},
        {local(2022, 6, 15, 12, 0), 43},
    };
    run([&] {
        for (const auto& [date, count] : entries)
            ASSERT_TRUE(workouts->insertWithPushUps(date, WorkoutType::manualEntry, count));
        // The autumn's repeated hour: the second 02:30 is one hour later.
        ASSERT_TRUE(
            workouts->insertWithPushUps(local(2024, 10, 27, 2, 30).addingSeconds(3600), WorkoutType::manualEntry, 47));
    });
    const core::Calendar& calendar = appCalendar();
    const PeriodComponent components[] = {PeriodComponent::day,  PeriodComponent::weekOfYear, PeriodComponent::month,
                                          PeriodComponent::year, PeriodComponent::all,        PeriodComponent::hour};
    std::vector<Date> probes;
    for (const auto& [date, count] : entries) {
        probes.push_back(date);
        probes.push_back(date.addingSeconds(-1));
        probes.push_back(date.addingSeconds(3600 * 5));
    }
    run([&] {
        for (const Date probe : probes) {
            for (const PeriodComponent component : components) {
                int expectedTotal = 0;
                int expectedHighest = 0;
                std::size_t expectedCount = 0;
                for (const auto& workout : workouts->workouts()) {
                    if (!WorkoutPeriod::isInSame(workout->start(), probe, component, calendar)) continue;
                    int count = 0;
                    for (const PushUpSet* set : workout->sets()) count += static_cast<int>(set->pushUps().size());
                    expectedTotal += count;
                    expectedHighest = std::max(expectedHighest, count);
                    ++expectedCount;
                }
                EXPECT_EQ(workouts->totalPushUps(probe, component), expectedTotal)
                    << probe.secondsSince2001() << " " << static_cast<int>(component);
                int highest = 0;
                workouts->findHighestSetInPeriod(probe, component, highest);
                EXPECT_EQ(highest, expectedHighest);
                std::vector<WorkoutContext::WorkoutPtr> found;
                workouts->collectWorkoutsInPeriod(found, probe, component);
                EXPECT_EQ(found.size(), expectedCount);
                std::vector<WorkoutContext::PushUpPtr> pushUps;
                workouts->collectPushUpsInPeriod(probe, component, pushUps);
                EXPECT_EQ(static_cast<int>(pushUps.size()), expectedTotal);
            }
        }
        // Spot checks of the facts themselves.
        EXPECT_EQ(workouts->totalPushUps(local(2023, 12, 31, 12), PeriodComponent::day), 3);
        EXPECT_EQ(workouts->totalPushUps(local(2024, 1, 1, 12), PeriodComponent::day), 12);
        EXPECT_EQ(workouts->totalPushUps(local(2024, 3, 31, 12), PeriodComponent::day), 19 + 23 + 29);
        EXPECT_EQ(workouts->totalPushUps(local(2024, 10, 27, 12), PeriodComponent::day), 37 + 41 + 47);
        EXPECT_EQ(workouts->totalPushUps(local(2023, 6, 1, 12), PeriodComponent::year), 3);
        EXPECT_EQ(workouts->totalPushUps(local(2030, 1, 1, 12), PeriodComponent::all), 326);
        int lifetime = 0;
        workouts->addLifetimePushUps(lifetime);
        EXPECT_EQ(lifetime, 326);
    });
    int best = -1;
    workouts->fetchBestWorkoutPushUps([&](int value) { best = value; });
    int total = -1;
    workouts->fetchTotalPushUps(local(2024, 1, 3, 12), PeriodComponent::weekOfYear, [&](int value) { total = value; });
    dispatch::drain();
    EXPECT_EQ(best, 47);
    EXPECT_EQ(total, 3 + 5 + 7);  // en_US weeks start on Sunday: 31 Dec to 6 Jan; 7 Jan begins the next
}

TEST_F(WorkoutQueriesTest, PeriodsEndWhereTheNextBeginsWhenADayStartsLateAndFollowALocaleChange) {
    // In Santiago the clocks jump from 00:00 to 01:00 on 8 September 2024 (that day starts at 01:00, the next
    // one at 00:00 again) and fall back from 24:00 to 23:00 on 6 April 2024.
    core::setCurrentTimeZone("America/Santiago");
    const std::vector<std::pair<Date, int>> entries = {
        {local(2024, 9, 7, 23, 30), 3},  {local(2024, 9, 8, 1, 0), 5},    {local(2024, 9, 8, 12), 7},
        {local(2024, 9, 9, 0, 30), 11},  {local(2024, 9, 15, 0, 30), 13}, {local(2024, 9, 1, 0, 30), 17},
        {local(2024, 10, 1, 0, 30), 19}, {local(2024, 4, 6, 23, 30), 23}, {local(2024, 4, 7, 0, 30), 29},
    };
    run([&] {
        for (const auto& [date, count] : entries)
            ASSERT_TRUE(workouts->insertWithPushUps(date, WorkoutType::manualEntry, count));
    });
    const PeriodComponent components[] = {PeriodComponent::day, PeriodComponent::weekOfYear, PeriodComponent::month,
                                          PeriodComponent::hour};
    const auto agreeWithTheCalendar = [&](const char* when) {
        run([&] {
            for (const auto& [date, count] : entries) {
                for (const Date probe : {date, date.addingSeconds(-3600), date.addingSeconds(12 * 3600)}) {
                    for (const PeriodComponent component : components) {
                        int expected = 0;
                        for (const auto& workout : workouts->workouts()) {
                            if (WorkoutContext::isInSamePeriod(*workout, probe, component)) {
                                for (const PushUpSet* set : workout->sets())
                                    expected += static_cast<int>(set->pushUps().size());
                            }
                        }
                        EXPECT_EQ(workouts->totalPushUps(probe, component), expected)
                            << when << " " << probe.secondsSince2001() << " " << static_cast<int>(component);
                    }
                }
            }
        });
    };
    agreeWithTheCalendar("en_US");
    run([&] {
        // The late-starting day holds its own two workouts only; the 00:30 of the next day is the next day's.
        EXPECT_EQ(workouts->totalPushUps(local(2024, 9, 8, 12), PeriodComponent::day), 5 + 7);
        EXPECT_EQ(workouts->totalPushUps(local(2024, 9, 9, 12), PeriodComponent::day), 11);
        // Sunday-first weeks: 8 to 14 September; the 00:30 of Sunday the 15th begins the next week.
        EXPECT_EQ(workouts->totalPushUps(local(2024, 9, 10, 12), PeriodComponent::weekOfYear), 5 + 7 + 11);
        EXPECT_EQ(workouts->totalPushUps(local(2024, 9, 20, 12), PeriodComponent::month), 3 + 5 + 7 + 11 + 13 + 17);
    });
    // Monday-first weeks once the user's locale changes: 2 to 8 September, then 9 to 15.
    core::setCurrentLocale("de_DE");
    agreeWithTheCalendar("de_DE");
    run([&] { EXPECT_EQ(workouts->totalPushUps(local(2024, 9, 10, 12), PeriodComponent::weekOfYear), 11 + 13); });
    core::setCurrentLocale(std::nullopt);
}

TEST_F(WorkoutQueriesTest, StreaksAveragesAndFirstWorkout) {
    run([&] {
        const std::vector<WorkoutContext::WorkoutPtr> none;
        EXPECT_EQ(workouts->longestStreak(none), 0);
        EXPECT_EQ(workouts->averagePushUpsPerWorkout(none), 0);
        EXPECT_EQ(workouts->averagePushUpsPerSet(none), 0);
        WorkoutContext::WorkoutPtr first;
        workouts->findFirstWorkout(first);
        EXPECT_FALSE(first);

        // Two on Monday (one across midnight), Tuesday, then Thursday; a long run across the spring change.
        for (const Date d : {local(2024, 3, 4, 23, 50), local(2024, 3, 4, 8), local(2024, 3, 5, 7),
                             local(2024, 3, 7, 7), local(2024, 3, 29, 23, 30), local(2024, 3, 30, 23, 30),
                             local(2024, 3, 31, 23, 30), local(2024, 4, 1, 0, 30)}) {
            ASSERT_TRUE(workouts->insertWithPushUps(d, WorkoutType::manualEntry, 4));
        }
        EXPECT_EQ(workouts->longestStreak(workouts->workouts()), 4);
        const std::vector<WorkoutContext::WorkoutPtr> firstThree(workouts->workouts().begin(),
                                                                 workouts->workouts().begin() + 3);
        EXPECT_EQ(workouts->longestStreak(firstThree), 2);
        EXPECT_EQ(workouts->averagePushUpsPerWorkout(workouts->workouts()), 4);
        EXPECT_EQ(workouts->averagePushUpsPerSet(workouts->workouts()), 4);
        workouts->findFirstWorkout(first);
        EXPECT_EQ(first->start(), local(2024, 3, 4, 8));

        // A workout without sets gives 0 per set, not a number that is not one.
        auto empty = Workout::insert(workouts->context());
        empty->setStart(local(2024, 5, 1, 8));
        EXPECT_EQ(workouts->averagePushUpsPerSet({empty}), 0);
    });
}

TEST_F(WorkoutQueriesTest, DeletionRemovesTheGivenWorkoutEvenWhenAnotherHasTheSameStart) {
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    const Date start = local(2024, 3, 1, 9);
    WorkoutContext::WorkoutPtr second;
    run([&] {
        ASSERT_TRUE(workouts->insertWithPushUps(start, WorkoutType::manualEntry, 5));
        ASSERT_TRUE(workouts->insertWithPushUps(start, WorkoutType::serverRestoredBackup, 8));
        second = workouts->workouts()[1];
        workouts->deleteOne(second);
        ASSERT_EQ(workouts->workouts().size(), 1u);
        EXPECT_EQ(workouts->workouts()[0]->workoutType(), "manualEntry");
        EXPECT_EQ(workouts->totalPushUps(start, PeriodComponent::day), 5);
    });
    EXPECT_EQ(fakes.health->deleted(), std::vector<Date>{start});

    // By date: the first with that start; a millisecond off deletes nothing; every one saves and reloads.
    bool done = false;
    workouts->deleteWorkout(start.addingSeconds(0.001), [&] { done = true; });
    dispatch::drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(storedCount("Workout"), 1u);
    workouts->deleteWorkout(start);
    dispatch::drain();
    EXPECT_EQ(storedCount("Workout"), 0u);
    EXPECT_EQ(storedCount("PushUp"), 0u);
    // Both entries and both deletions that saved reloaded the widgets.
    EXPECT_EQ(fakes.widgets->reloads(), 4);
}

// The backend's totals still count a deleted workout until they are sent again: a deletion by date that took a
// workout runs the leaderboard sync once its save is done (the file no longer holds the workout), as deleting them
// all does; one that took nothing sends nothing.
TEST_F(WorkoutQueriesTest, ADeletionThatTookAWorkoutRunsTheLeaderboardSyncOnceSaved) {
    fakes.signInToBackend();
    const Date start = local(2024, 3, 1, 9);
    insert(start, 12);
    insert(local(2024, 3, 2, 9), 20);
    workouts->deleteWorkout(start.addingSeconds(0.001));
    dispatch::drain();
    EXPECT_EQ(fakes.backend->syncs(), 0) << "nothing was deleted";
    fakes.log->clear();
    workouts->deleteWorkout(start);
    dispatch::drain();
    EXPECT_EQ(fakes.backend->syncs(), 1);
    EXPECT_EQ(fakes.log->entries(), (std::vector<std::string>{"widget.reloadAllTimelines", "backend.syncWorkouts"}))
        << "the sync follows the save, whose completion reloads the widgets";
    EXPECT_EQ(storedCount("Workout"), 1u);
    run([&] { EXPECT_EQ(workouts->totalPushUps(start, PeriodComponent::all), 20); });
}

// Deleting by date takes exactly the workout that started then, wherever it stands in the list: the list, the
// file as the next launch reads it (and the widget counts its push-ups), the health records, the widgets and the
// leaderboard sync all follow.
class DeletionPositionTest : public WorkoutQueriesTest, public ::testing::WithParamInterface<DeletedPosition> {};

TEST_P(DeletionPositionTest, DeletingByDateTakesExactlyThatWorkout) {
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    fakes.signInToBackend();
    const auto history = insertDayOfThreeAfterADayOfOne(local(2024, 3, 1, 7));
    const auto kept = without(history, GetParam().index);
    const Date chosen = history[GetParam().index].start;
    const int reloads = fakes.widgets->reloads();

    bool done = false;
    workouts->deleteWorkout(chosen, [&] { done = true; });
    dispatch::drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(listedWorkouts(), kept);
    run([&] { EXPECT_EQ(workouts->totalPushUps(chosen, PeriodComponent::all), pushUpsOf(kept)); });
    EXPECT_EQ(fakes.health->deleted(), std::vector<Date>{chosen});
    EXPECT_EQ(fakes.widgets->reloads(), reloads + 1);
    EXPECT_EQ(fakes.backend->syncs(), 1);
    EXPECT_EQ(storedWorkouts(), kept);
    EXPECT_EQ(storedCount("PushUp"), static_cast<std::size_t>(pushUpsOf(kept))) << "what the widget counts";

    openStore();
    EXPECT_EQ(listedWorkouts(), kept) << "after a restart";
}

INSTANTIATE_TEST_SUITE_P(EachPlace, DeletionPositionTest, ::testing::ValuesIn(kDeletedPositions), deletedPositionName);

// The backend's totals count the restored workouts until they are sent again: the removal runs the leaderboard
// sync once its save is done, as a deletion by date does; a removal that found none sends nothing.
TEST_F(WorkoutQueriesTest, DeletingRestoredWorkoutsKeepsTheOthers) {
    fakes.signInToBackend();
    workouts->deleteRestoredWorkouts();
    dispatch::drain();
    EXPECT_EQ(fakes.backend->syncs(), 0) << "nothing was restored";
    run([&] {
        ASSERT_TRUE(workouts->insertWithPushUps(local(2024, 3, 1, 9), WorkoutType::serverRestoredBackup, 3));
        ASSERT_TRUE(workouts->insertWithPushUps(local(2024, 3, 2, 9), WorkoutType::manualEntry, 4));
        ASSERT_TRUE(workouts->insertWithPushUps(local(2024, 3, 3, 9), WorkoutType::serverRestoredBackup, 5));
        workouts->addPushUp(local(2024, 3, 4, 9));
    });
    workouts->endWorkout(local(2024, 3, 4, 10));
    dispatch::drain();
    fakes.log->clear();
    workouts->deleteRestoredWorkouts();
    dispatch::drain();
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 2u);
        EXPECT_EQ(workouts->workouts()[0]->workoutType(), "manualEntry");
        EXPECT_EQ(workouts->workouts()[1]->workoutType(), "openGoal");
    });
    EXPECT_EQ(storedCount("Workout"), 2u);
    EXPECT_EQ(fakes.backend->syncs(), 1);
    EXPECT_EQ(fakes.log->entries(), (std::vector<std::string>{"widget.reloadAllTimelines", "backend.syncWorkouts"}))
        << "the sync follows the save, whose completion reloads the widgets";
}

TEST_F(WorkoutQueriesTest, TheFactoryChecksWhatItIsGivenAndInsertsNothingHalf) {
    const Date date = local(2024, 2, 2, 18);
    run([&] {
        EXPECT_TRUE(workouts->insertWithPushUps(date, WorkoutType::manualEntry, 5));
        const auto& workout = workouts->workouts().front();
        EXPECT_EQ(workout->start(), date);
        EXPECT_EQ(workout->end(), date);
        ASSERT_EQ(workout->sets().size(), 1u);
        for (const PushUp* p : (*workout->sets().begin())->pushUps()) EXPECT_EQ(p->timeStamp(), date);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const auto& [when, count] :
             std::vector<std::pair<Date, long long>>{{date, 0},
                                                     {date, -3},
                                                     {date, WorkoutContext::kMaximumPushUpsPerEntry + 1},
                                                     {at(nan), 5},
                                                     {at(1e300), 5}}) {
            bool completed = false;
            EXPECT_FALSE(workouts->insertWithPushUps(when, WorkoutType::manualEntry, count, [&] { completed = true; }));
            EXPECT_TRUE(completed);
        }
        EXPECT_EQ(workouts->workouts().size(), 1u);

        const std::vector<WorkoutEntry> batch = {
            {date.addingSeconds(60), 2}, {std::nullopt, 4}, {date.addingSeconds(120), 0}, {date.addingSeconds(180), 3}};
        EXPECT_EQ(workouts->insertWithPushUps(batch, WorkoutType::serverRestoredBackup),
                  (std::vector<std::size_t>{1, 2}));
        EXPECT_EQ(workouts->workouts().size(), 3u);
    });
    dispatch::drain();
    EXPECT_EQ(storedCount("Workout"), 3u);
    EXPECT_EQ(storedCount("PushUpSet"), 3u);
    EXPECT_EQ(storedCount("PushUp"), 10u);
}

TEST_F(WorkoutQueriesTest, AnEntrySpreadsItsPushUpsOverItsSets) {
    const Date date = local(2024, 2, 3, 7);
    struct Case {
        long long pushUps;
        long long sets;
        std::vector<std::size_t> counts;  // sorted; empty: refused
    };
    const std::vector<Case> cases = {{25, 3, {8, 8, 9}}, {10, 1, {10}}, {4, 4, {1, 1, 1, 1}},
                                     {3, 4, {}},         {5, 0, {}},    {5, -1, {}}};
    for (const Case& c : cases) {
        run([&] {
            const std::size_t before = workouts->workouts().size();
            const auto inserted =
                workouts->insertWithPushUps(WorkoutEntry{date, c.pushUps, c.sets}, WorkoutType::openGoal);
            if (c.counts.empty()) {
                ASSERT_FALSE(inserted) << c.pushUps << "/" << c.sets;
                EXPECT_EQ(inserted.error().code, static_cast<long long>(WorkoutContext::EntryError::setsOutOfRange));
                EXPECT_EQ(inserted.error().localizedDescription, "the number of sets is not between 1 and the count");
                EXPECT_EQ(workouts->workouts().size(), before);
                return;
            }
            ASSERT_TRUE(inserted) << inserted.error().localizedDescription;
            ASSERT_EQ(workouts->workouts().size(), before + 1);
            const auto& workout = workouts->workouts().back();  // the latest start comes last
            EXPECT_EQ(workout->start(), date);
            EXPECT_EQ(workout->end(), date);
            std::vector<std::size_t> counts;
            for (const PushUpSet* set : workout->sets()) {
                counts.push_back(set->pushUps().size());
                for (const PushUp* p : set->pushUps()) EXPECT_EQ(p->timeStamp(), date);
            }
            std::sort(counts.begin(), counts.end());
            EXPECT_EQ(counts, c.counts) << c.pushUps << "/" << c.sets;
        });
    }
    // The batch takes the sets of each entry too.
    run([&] {
        EXPECT_EQ(workouts->insertWithPushUps({{date.addingSeconds(60), 6, 2}, {date.addingSeconds(120), 2, 3}},
                                              WorkoutType::serverRestoredBackup),
                  (std::vector<std::size_t>{1}));
    });
    dispatch::drain();
    EXPECT_EQ(storedCount("PushUpSet"), 3u + 1u + 4u + 2u);
}

TEST_F(WorkoutQueriesTest, TheCalorieEstimate) {
    const Date now = Date::now();
    const Date thirty = now.addingSeconds(-(30 * 365.25 + 10) * 86400);
    const BodyMeasurements male{thirty, 160, Sex::male, 66};
    EXPECT_EQ(male.ageInYears(now), 30);
    const auto estimate = male.estimate(2, now, now.addingSeconds(30), now);
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->basalMetabolicRate, 1697, 1e-9);
    EXPECT_NEAR(estimate->calories, 4.07, 0.005);
    EXPECT_EQ(male.estimate(1, now, now, now)->calories, 0);
    EXPECT_EQ(male.estimate(2, now, now, now)->calories, 0);
    EXPECT_EQ(male.estimate(2, std::nullopt, now, now)->calories, 0);
    EXPECT_FALSE((BodyMeasurements{thirty, 160, Sex::notSet, 66}.estimate(2, now, now.addingSeconds(30), now)));
    // Values that drive the rate below zero burn nothing.
    const BodyMeasurements extreme{now.addingSeconds(-400 * 365.25 * 86400), 1, Sex::male, 1};
    EXPECT_LT(*extreme.basalMetabolicRate(*extreme.ageInYears(now)), 0);
    EXPECT_EQ(extreme.estimate(2, now, now.addingSeconds(30), now)->calories, 0);

    // Through a stored set, with the installed measurements.
    fakes.body->set(male);
    run([&] {
        workouts->addPushUp(now);
        workouts->addPushUp(now.addingSeconds(30));
        const auto fromSet = BodyMeasurements::estimateCalories(*workouts->setsThisWorkout().front());
        ASSERT_TRUE(fromSet);
        EXPECT_NEAR(fromSet->calories, 1697.0 / 1440 * 6.91 * 0.5, 1e-9);
    });
}

TEST_F(WorkoutQueriesTest, TheUserStartsAtTheFirstLaunchOrTheEarliestPushUp) {
    core::SettingsSuite& settings = Preferences::shared().defaults();
    {
        User user(*workouts, settings);
        dispatch::drain();
        EXPECT_EQ(user.startDate(), Date::now());
        EXPECT_EQ(user.allDays(), std::vector<Date>{Date::now()});
    }
    // A start three days ago at 18:00: four days at 18:00, the last one today (it is 15:07 in Berlin).
    const Date start = local(2024, 3, 2, 18);
    settings.setValue(User::kStartDateKey, {{"@type", "date"}, {"secondsSince2001", start.secondsSince2001()}});
    {
        User user(*workouts, settings);
        dispatch::drain();
        const std::vector<Date> days = user.allDays();
        ASSERT_EQ(days.size(), 4u);
        EXPECT_EQ(days.front(), start);
        EXPECT_EQ(days.back(), local(2024, 3, 5, 18));
    }
    // An older push-up moves the start back in memory only.
    const Date older = local(2023, 11, 1, 7);
    run([&] { ASSERT_TRUE(workouts->insertWithPushUps(older, WorkoutType::manualEntry, 1)); });
    User user(*workouts, settings);
    dispatch::drain();
    EXPECT_EQ(user.startDate(), older);
    EXPECT_EQ(User::loadStartDate(settings), start);
    // Past the end of today: no days. A start from which the calendar cannot add a day ends the list.
    EXPECT_TRUE(User::allDays(Date::now().addingSeconds(2 * 86400)).empty());
    const auto far = User::allDays(at(1e17), at(1e300));
    EXPECT_LE(far.size(), 1u);
}
