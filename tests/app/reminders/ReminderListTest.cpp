#include <gtest/gtest.h>

#include <set>

#include "../../platform/core/TimeTestSupport.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "model/UpdatedCoreDataStack.h"
#include "reminders/Notifications.h"
#include "reminders/ReminderList.h"

namespace {

using plimset::test::utc;
using plimset::test::wall;
using reminders::ReminderDays;
using reminders::ReminderList;

// A store and a notification center of the test's own, the clock at 2024-03-05 14:07:09 UTC (a Tuesday).
class ReminderListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::manualClock().setWallTime(plimset::test::kDefaultWallTime);
        reminders::Notifications::useCenter(&center);
        UpdatedCoreDataStack::Options options;
        options.storeFile = folder.path() / "store.sqlite";
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        list = std::make_shared<ReminderList>(*stack);
    }
    void TearDown() override {
        list.reset();
        dispatch::drain();
        reminders::Notifications::useCenter(nullptr);
    }

    void fetch() {
        bool done = false;
        list->fetchReminders([&] { done = true; });
        dispatch::drain();
        ASSERT_TRUE(done);
    }
    std::vector<std::string> pending() {
        std::vector<std::string> ids;
        for (const auto& r : center.pendingRequests()) ids.push_back(r.identifier);
        return ids;
    }
    const reminders::ReminderValue& row(std::size_t i) { return list->reminders().at(i); }

    plimset::test::TemporaryFolder folder;
    notifications::Center center{notifications::PendingRequestsFile(folder.path() / "pending.json"),
                                 folder.path() / "authorization.json"};
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::shared_ptr<ReminderList> list;
};

TEST_F(ReminderListTest, EachOperationAddsAndRemovesTheRequestsItsRowSays) {
    const ReminderDays mondayThursday{ReminderDays::monday, ReminderDays::thursday};
    list->createReminder(utc(2024, 3, 5, 7, 30), mondayThursday, "Push-ups!");
    fetch();
    ASSERT_EQ(list->reminders().size(), 1u);
    const auto created = row(0).identifiers;

    struct Step {
        const char* what;
        std::function<void()> run;
        std::size_t identifiers;  // stored with the reminder afterwards
        std::size_t pending;      // requests pending afterwards
        bool identifiersChange;   // new identifiers replace the stored ones
    };
    const std::vector<Step> steps = {
        {"switched off: requests removed, identifiers kept", [&] { list->toggle(0, false); }, 2, 0, false},
        {"edited while off: nothing added, identifiers cleared",
         [&] { list->updateReminder(0, utc(2024, 3, 5, 8, 0), mondayThursday, "Edited"); }, 0, 0, true},
        {"switched on: one weekly request per day", [&] { list->toggle(0, true); }, 2, 2, true},
        {"edited while on: old requests replaced",
         [&] { list->updateReminder(0, utc(2024, 3, 5, 9, 0), ReminderDays(254), "All week"); }, 7, 7, true},
        {"edited to no days: one one-off request", [&] { list->updateReminder(0, utc(2024, 3, 5, 9, 0), {}, "Once"); },
         1, 1, true},
    };
    EXPECT_EQ(created.size(), 2u);
    EXPECT_EQ(pending(), created);
    auto before = created;
    for (const auto& step : steps) {
        step.run();
        fetch();
        const auto& now = row(0).identifiers;
        EXPECT_EQ(now.size(), step.identifiers) << step.what;
        EXPECT_EQ(pending().size(), step.pending) << step.what;
        if (step.pending > 0) {
            EXPECT_EQ(pending(), now) << step.what;
        }
        if (step.identifiersChange && !now.empty()) {
            EXPECT_NE(now, before) << step.what;
        }
        if (!step.identifiersChange) {
            EXPECT_EQ(now, before) << step.what;
        }
        before = now;
    }
    list->deleteReminder(0);
    EXPECT_TRUE(list->reminders().empty());
    EXPECT_TRUE(pending().empty());
    fetch();
    EXPECT_TRUE(list->reminders().empty()) << "gone from the store too";
}

TEST_F(ReminderListTest, RequestsCarryTheirTriggersAndFreshIdentifiers) {
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday, ReminderDays::thursday}, "Push-ups!");
    list->createReminder(utc(2024, 3, 12, 18, 5), {}, "Once");
    const auto requests = center.pendingRequests();
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<notifications::CalendarTrigger> triggers = {
        {.weekday = 2, .hour = 7, .minute = 30, .repeats = true},
        {.weekday = 5, .hour = 7, .minute = 30, .repeats = true},
        {.year = 2024, .month = 3, .day = 12, .hour = 18, .minute = 5, .repeats = false},
    };
    std::set<std::string> identifiers;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].trigger, triggers[i]) << i;
        EXPECT_EQ(requests[i].identifier.size(), 45u);
        EXPECT_TRUE(requests[i].identifier.starts_with("reminder-"));
        EXPECT_EQ(requests[i].identifier[17], '-');
        for (const char c : requests[i].identifier.substr(9))
            EXPECT_TRUE(c == '-' || std::isdigit(c) || std::isupper(c));
        identifiers.insert(requests[i].identifier);
    }
    EXPECT_EQ(identifiers.size(), 3u);
    EXPECT_EQ(requests[0].body, "Push-ups!");
    EXPECT_EQ(requests[0].sound, "default");
}

TEST_F(ReminderListTest, NextFireDateMovesOnlyTimesThatHavePassed) {
    struct Case {
        core::Date date;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {utc(2024, 3, 5, 9, 15), "2024-03-06 09:15:00"},     // earlier today: tomorrow
        {utc(2024, 3, 5, 14, 7, 8), "2024-03-06 14:07:00"},  // a second ago
        {utc(2023, 1, 1, 16, 40), "2024-03-05 16:40:00"},    // long ago, later today: today
        {utc(2024, 3, 5, 18, 0), "2024-03-05 18:00:00"},     // later today: unchanged
        {utc(2024, 3, 6, 6, 0), "2024-03-06 06:00:00"},      // tomorrow: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(wall(ReminderList::nextFireDate(c.date), "UTC"), c.expected);
}

TEST_F(ReminderListTest, OneOffRemindersArePlannedAheadAndSweptWhenPast) {
    list->createReminder(utc(2024, 3, 5, 9, 0), {}, "Earlier today");
    list->createReminder(utc(2024, 3, 5, 16, 0), {}, "Later today");
    list->createReminder(utc(2024, 3, 4, 9, 0), {ReminderDays::monday}, "Weekly");
    fetch();
    ASSERT_EQ(list->reminders().size(), 3u);
    EXPECT_EQ(wall(*row(0).fireDate, "UTC"), "2024-03-06 09:00:00");
    EXPECT_EQ(ReminderList::detailText(row(0)), "Wednesday, Mar 06, 2024");
    EXPECT_EQ(wall(*row(1).fireDate, "UTC"), "2024-03-05 16:00:00");

    dispatch::manualClock().setWallTime(utc(2024, 3, 5, 16, 1).secondsSince1970());
    list->deactivatePastReminders();
    EXPECT_TRUE(row(0).active) << "tomorrow's stays on";
    EXPECT_FALSE(row(1).active) << "one whose time has come is off";
    EXPECT_TRUE(row(2).active) << "weekly reminders are never swept";
    EXPECT_EQ(center.pendingRequests().size(), 3u) << "the sweep touches no request";

    list->toggle(1, true);
    EXPECT_EQ(wall(*row(1).fireDate, "UTC"), "2024-03-06 16:00:00") << "switched on: the next occurrence";
    EXPECT_EQ(center.pendingRequests().size(), 4u);

    fetch();
    EXPECT_FALSE(row(1).identifiers.empty());
    EXPECT_TRUE(row(1).active) << "stored, not only shown";
}

TEST_F(ReminderListTest, CellTextsUseTwelveHourTime) {
    const core::Date evening = utc(2024, 3, 5, 19, 5);
    EXPECT_EQ(ReminderList::timeText(evening), "7:05");
    EXPECT_EQ(ReminderList::amPmText(evening), "PM");
}

}  // namespace
