// The manual entry without widgets: the validator's outcomes in their order, the same-second check against the
// stored workouts, the focus table, the entry's date for a chosen day, the alerts and the save.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "dispatch/Queue.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "workout/PushUpEntryModel.h"
#include "workout/PushUpEntryValidator.h"

using core::Date;
using workout::PushUpEntryField;
using workout::PushUpEntryModel;
using workout::PushUpEntryPicker;
using workout::PushUpEntryValidator;
using EntryError = PushUpEntryValidator::EntryError;
using Refusal = PushUpEntryValidator::Refusal;
using Outcome = PushUpEntryValidator::Outcome;

namespace {

// 2024-03-05 14:07:09 UTC, the tests' clock.
const Date kNow = Date::fromSecondsSince1970(plimset::test::kDefaultWallTime);
// The last second of kNow's UTC day, which is the boundary for futureDate.
const Date kEndOfToday = Date::fromSecondsSince1970(1709683199.0);  // 23:59:59
// A stored workout is taken to start here, one hour before kNow; startsAt matches only this
// second.
const Date kWorkoutStart = kNow.addingSeconds(-3600);

// The calendar is fixed to GMT, so the day and second comparisons do not depend on the machine's
// time zone.
core::Calendar utc() { return core::Calendar(core::Locale("en_US"), core::TimeZone::gmt()); }

// An Outcome holds either the accepted count as a long long or a Refusal. This renders either form
// so a failed expectation shows what came back, with the error as its integer value.
std::string describe(const Outcome& outcome) {
    if (const auto* count = std::get_if<long long>(&outcome)) return "accepted " + std::to_string(*count);
    const auto& refusal = std::get<Refusal>(outcome);
    return "error " + std::to_string(static_cast<int>(refusal.error)) + " count " + std::to_string(refusal.count);
}

}  // namespace

TEST(PushUpEntryValidatorTest, TheFirstRuleThatAppliesDecides) {
    struct Case {
        std::optional<std::string> text;
        Date date;
        Outcome expected;
    };
    // The cases pin down the order in which rules apply. A missing text comes first. Next is
    // strict parsing, where any sign is allowed but not spaces, decimals, grouping or values
    // outside long long. Then come the future date, a negative count, zero, and more than 1000.
    // The same-second check follows, and only then the 301–1000 warning, which carries the count.
    // For example, "abc" on a future day is nonInt, and "0" on a future day is futureDate.
    const Case cases[] = {
        {"25", kNow, 25LL},
        {"+25", kNow, 25LL},
        {"0025", kNow, 25LL},
        {std::nullopt, kNow, Refusal{EntryError::noPushUps}},
        {"", kNow, Refusal{EntryError::nonIntPushUps}},
        {" 25", kNow, Refusal{EntryError::nonIntPushUps}},
        {"25 ", kNow, Refusal{EntryError::nonIntPushUps}},
        {"2.5", kNow, Refusal{EntryError::nonIntPushUps}},
        {"1,000", kNow, Refusal{EntryError::nonIntPushUps}},
        {"+", kNow, Refusal{EntryError::nonIntPushUps}},
        {"-", kNow, Refusal{EntryError::nonIntPushUps}},
        {"9223372036854775808", kNow, Refusal{EntryError::nonIntPushUps}},
        {"-9223372036854775809", kNow, Refusal{EntryError::nonIntPushUps}},
        {"-9223372036854775808", kNow, Refusal{EntryError::negativePushUps}},
        {"-5", kNow, Refusal{EntryError::negativePushUps}},
        {"0", kNow, Refusal{EntryError::zeroPushUps}},
        {"-0", kNow, Refusal{EntryError::zeroPushUps}},
        {"300", kNow, 300LL},
        {"301", kNow, Refusal{EntryError::warningTooManyForLeaderboard, 301}},
        {"1000", kNow, Refusal{EntryError::warningTooManyForLeaderboard, 1000}},
        {"1001", kNow, Refusal{EntryError::tooManyPushUps}},
        // Any time later today passes; the next day is the future, whatever the count.
        {"10", kEndOfToday, 10LL},
        {"10", kEndOfToday.addingSeconds(1), Refusal{EntryError::futureDate}},
        {"0", kEndOfToday.addingSeconds(86400), Refusal{EntryError::futureDate}},
        {"abc", kEndOfToday.addingSeconds(1), Refusal{EntryError::nonIntPushUps}},
        // A workout starts in the same second; the count checks come first, the warning after.
        {"20", kWorkoutStart, Refusal{EntryError::workoutAlreadyExistsAtThisTime}},
        {"500", kWorkoutStart, Refusal{EntryError::workoutAlreadyExistsAtThisTime}},
        {"1001", kWorkoutStart, Refusal{EntryError::tooManyPushUps}},
        {"20", kWorkoutStart.addingSeconds(1), 20LL},
    };
    // This stands in for the store lookup: true when the date falls in the same calendar second as
    // kWorkoutStart, so kWorkoutStart plus one second is accepted.
    const auto startsAt = [](Date date) { return utc().isDate(date, kWorkoutStart, core::CalendarUnit::second); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no text)") + " at " + std::to_string(c.date.secondsSince1970()));
        // This overload takes now, the calendar and the same-second test explicitly; the store
        // test below uses the overload that takes the workout store.
        const Outcome outcome = PushUpEntryValidator::validate(c.text, c.date, kNow, utc(), startsAt);
        EXPECT_EQ(outcome, c.expected) << describe(outcome);
    }
}

class PushUpEntryStoreTest : public WorkoutStoreFixture {
protected:
    // Lists each stored workout's start and its per-set counts, read inside run. Each set's count
    // is how many non-null push-ups it holds.
    std::vector<std::pair<Date, std::vector<int>>> stored() {
        std::vector<std::pair<Date, std::vector<int>>> list;
        run([&] {
            for (const auto& w : workouts->workouts()) {
                std::vector<int> sets;
                for (const auto& set : w->sets()) {
                    int count = 0;
                    for (const auto& pushUp : set->pushUps()) count += pushUp ? 1 : 0;
                    sets.push_back(count);
                }
                list.emplace_back(w->start(), sets);
                // Every workout this helper reads must carry the manualEntry type.
                EXPECT_EQ(w->workoutType(), std::string(rawValue(WorkoutType::manualEntry)));
            }
        });
        return list;
    }
};

TEST_F(PushUpEntryStoreTest, AnEntryInTheSameSecondAsAStoredWorkoutIsRefused) {
    // start sits at .25 of its second, so offsets 0 and +0.5 (.75) stay in that second and are
    // refused. An offset of -0.5 lands at .75 of the previous second and is accepted, as are ±1.
    const Date start = kNow.addingSeconds(-7199.75);  // a quarter into its second
    run([&] { ASSERT_TRUE(workouts->insertWithPushUps(start, WorkoutType::openGoal, 10)); });
    struct Case {
        double offset;
        bool refused;
    };
    for (const Case c : {Case{0, true}, Case{0.5, true}, Case{-0.5, false}, Case{1, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.offset);
        const Outcome outcome = PushUpEntryValidator::validate("10", start.addingSeconds(c.offset), *workouts);
        EXPECT_EQ(outcome, c.refused ? Outcome(Refusal{EntryError::workoutAlreadyExistsAtThisTime}) : Outcome(10LL))
            << describe(outcome);
    }
}

TEST_F(PushUpEntryStoreTest, ASaveStoresAManualEntryAndSyncsEvenWhenTheScreenIsGone) {
    struct Case {
        bool screenLives;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.screenLives);
        // The screen is only a weak_ptr target. The told callback must run only while it lives,
        // while the sync callback runs in both cases.
        auto screen = std::make_shared<int>(0);
        int told = 0;
        std::atomic<int> synced{0};
        // Different dates (-600 and -300 seconds) let the two saves be told apart in the stored
        // list.
        const Date date = kNow.addingSeconds(c.screenLives ? -600 : -300);
        PushUpEntryModel::save(
            *workouts, date, 42, std::weak_ptr<int>(screen), [&] { ++told; }, [&] { ++synced; });
        // The screen is released after save returns but before the queued work runs, so the
        // liveness check has to happen when that work runs.
        if (!c.screenLives) screen.reset();
        // run with an empty block and dispatch::drain let the work queued by save finish before
        // the counts are checked.
        run([] {});
        dispatch::drain();
        EXPECT_EQ(told, c.screenLives ? 1 : 0);
        EXPECT_EQ(synced.load(), 1);
    }
    const auto list = stored();
    // Both saves are stored, whether or not the screen lived, and the first holds one set of 42.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, kNow.addingSeconds(-600));
    EXPECT_EQ(list[0].second, std::vector<int>{42});
    EXPECT_EQ(list[1].first, kNow.addingSeconds(-300));
}

// Rows 0–2 map to date, time and push-ups. Any other row, including -1, gives none. Only the date
// and time fields show a picker.
TEST(PushUpEntryModelTest, EachRowFocusesItsFieldAndTheOnePickerFollows) {
    struct Case {
        int row;
        PushUpEntryField field;
        PushUpEntryPicker picker;
    };
    const Case cases[] = {
        {0, PushUpEntryField::date, PushUpEntryPicker::date},
        {1, PushUpEntryField::time, PushUpEntryPicker::time},
        {2, PushUpEntryField::pushUps, PushUpEntryPicker::hidden},
        {3, PushUpEntryField::none, PushUpEntryPicker::hidden},
        {-1, PushUpEntryField::none, PushUpEntryPicker::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(PushUpEntryModel::fieldForRow(c.row), c.field);
        EXPECT_EQ(PushUpEntryModel::pickerFor(c.field), c.picker);
    }
}

TEST(PushUpEntryModelTest, AChosenDayTakesTheHourAndMinuteOfNow) {
    // 2024-02-29 08:30:42 with now 14:07:09 gives 2024-02-29 14:07:42.
    const Date day = Date::fromSecondsSince1970(1709195442.0);
    // The chosen day keeps its date and its seconds (42) but takes now's hour and minute. 08:30
    // becomes 14:07, which adds 5 h 37 min = 20220 s: 1709195442 + 20220 = 1709215662.
    EXPECT_EQ(PushUpEntryModel::dateForDay(day, kNow, utc()), Date::fromSecondsSince1970(1709215662.0));
}

TEST(PushUpEntryModelTest, TheAlertsNameTheirCaseAndTheWarningNamesTheLeaderboardLimit) {
    // The seven refusals share the invalid title and keep the screen open.
    for (EntryError error :
         {EntryError::noPushUps, EntryError::nonIntPushUps, EntryError::futureDate, EntryError::negativePushUps,
          EntryError::zeroPushUps, EntryError::workoutAlreadyExistsAtThisTime, EntryError::tooManyPushUps}) {
        const auto alert = PushUpEntryModel::alertFor(error);
        EXPECT_EQ(alert.title, LocalizedStrings::push_up_entry_invalid());
        EXPECT_FALSE(alert.message.empty());
        EXPECT_FALSE(alert.dismissesScreen);
    }
    std::set<std::string> messages;
    // The values 1 through 7 are cast to EntryError; a set with seven members means no two of them
    // share a message.
    for (int e = 1; e <= 7; ++e) messages.insert(PushUpEntryModel::alertFor(static_cast<EntryError>(e)).message);
    EXPECT_EQ(messages.size(), 7u) << "each refusal has its own message";

    // The warning names the limit 300 with its {count} placeholder filled in, and unlike the
    // refusals it dismisses the screen.
    const auto warning = PushUpEntryModel::alertFor(EntryError::warningTooManyForLeaderboard);
    EXPECT_EQ(warning.title, LocalizedStrings::push_up_entry_warning());
    EXPECT_NE(warning.message.find("300"), std::string::npos) << warning.message;
    EXPECT_EQ(warning.message.find("{count}"), std::string::npos);
    EXPECT_TRUE(warning.dismissesScreen);
}
