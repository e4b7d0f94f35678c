#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "../../platform/core/TimeTestSupport.h"
#include "TestEnvironment.h"
#include "core/NotificationCenter.h"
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

    // The same store, opened read-only: every save fails.
    void reopenReadOnly() {
        list.reset();
        stack.reset();
        dispatch::drain();
        UpdatedCoreDataStack::Options options;
        options.storeFile = folder.path() / "store.sqlite";
        options.readOnly = true;
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        list = std::make_shared<ReminderList>(*stack);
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
    // The notifications folder is made unwritable by putting a plain file in its place (the tests may run as
    // root, for whom no folder is read-only).
    std::filesystem::path notificationsFolder() const { return folder.path() / "notifications"; }
    void blockNotifications() {
        std::filesystem::rename(notificationsFolder(), folder.path() / "aside");
        std::ofstream(notificationsFolder()) << "in the way\n";
    }
    void unblockNotifications() {
        std::filesystem::remove(notificationsFolder());
        std::filesystem::rename(folder.path() / "aside", notificationsFolder());
    }
    std::vector<reminders::ReminderFailure> failures;
    void recordFailures() {
        list->setFailureHandler([this](reminders::ReminderFailure failure) { failures.push_back(failure); });
    }

    notifications::Center center{notifications::PendingRequestsFile(folder.path() / "notifications" / "pending.json"),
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

// The notifications folder cannot be written: the reminder's switch shows what will happen and the person hears
// why; a request that cannot be removed leaves the reminder as it was.
TEST_F(ReminderListTest, RemindersThatCannotBeScheduledAreShownOffAndTold) {
    using reminders::ReminderFailure;
    recordFailures();
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday}, "Weekly");  // row 0, on
    list->createReminder(utc(2024, 3, 5, 18, 0), {}, "Once");                        // row 1, switched off below
    fetch();
    list->toggle(1, false);
    const auto weekly = row(0).identifiers;
    ASSERT_EQ(pending(), weekly);
    blockNotifications();

    struct Step {
        const char* what;
        std::function<void()> run;
        ReminderFailure told;
        std::vector<bool> active;  // of the rows afterwards, as shown and as stored
    };
    const std::vector<Step> steps = {
        {"a new reminder is stored off",
         [&] { list->createReminder(utc(2024, 3, 5, 20, 0), {ReminderDays::friday}, "New"); },
         ReminderFailure::notScheduled,
         {true, false, false}},
        {"switching one on leaves it off",
         [&] { list->toggle(1, true); },
         ReminderFailure::notScheduled,
         {true, false, false}},
        {"switching one off leaves it on: it still fires",
         [&] { list->toggle(0, false); },
         ReminderFailure::notChanged,
         {true, false, false}},
        {"editing one changes nothing",
         [&] { list->updateReminder(0, utc(2024, 3, 5, 9, 0), {}, "Edited"); },
         ReminderFailure::notChanged,
         {true, false, false}},
        {"deleting one keeps it", [&] { list->deleteReminder(0); }, ReminderFailure::notChanged, {true, false, false}},
    };
    for (const auto& step : steps) {
        failures.clear();
        step.run();
        dispatch::drain();  // a new reminder's row comes with the fetch that follows it
        EXPECT_EQ(failures, std::vector<ReminderFailure>{step.told}) << step.what;
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(list->reminders().size(), step.active.size()) << step.what;
            for (std::size_t i = 0; i < step.active.size(); ++i) {
                EXPECT_EQ(row(i).active, step.active[i])
                    << step.what << (pass ? ", stored" : ", shown") << " row " << i;
            }
            fetch();
        }
        EXPECT_EQ(row(0).identifiers, weekly) << step.what;
        EXPECT_EQ(row(0).message, "Weekly") << step.what;
        EXPECT_TRUE(row(2).identifiers.empty()) << step.what;
    }

    unblockNotifications();
    EXPECT_EQ(pending(), weekly) << "the weekly request was never lost";
    failures.clear();
    list->toggle(2, true);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(row(2).active);
    EXPECT_EQ(pending().size(), 2u);
}

// A reminder that cannot be saved is told as a reminder, never as a workout not saved.
TEST_F(ReminderListTest, AFailedSaveIsToldAsTheReminders) {
    (void)stack->backgroundContext();  // the store file exists
    reopenReadOnly();
    recordFailures();
    int workoutAlerts = 0;
    const auto observer = core::NotificationCenter::defaultCenter().addObserver(
        UpdatedCoreDataStack::saveFailedNotification, nullptr, dispatch::Queue::main(),
        [&](const core::Notification&) { ++workoutAlerts; });

    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday}, "Weekly");
    dispatch::drain();
    EXPECT_EQ(failures, std::vector<reminders::ReminderFailure>{reminders::ReminderFailure::notSaved});
    EXPECT_EQ(workoutAlerts, 0);
    // The request written for it goes with it, and the list shows what is stored: nothing.
    EXPECT_TRUE(pending().empty());
    fetch();
    EXPECT_TRUE(list->reminders().empty());
}

// A stored reminder whose change cannot be saved (the store became read-only meanwhile) keeps what is stored,
// and the requests written for the change go.
TEST_F(ReminderListTest, AChangeThatCannotBeSavedLeavesTheStoredReminderAndNoNewRequest) {
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday}, "Weekly");
    dispatch::drain();
    fetch();
    ASSERT_TRUE(list->toggle(0, false));
    ASSERT_EQ(list->reminders().size(), 1u);
    ASSERT_TRUE(pending().empty());
    reopenReadOnly();
    recordFailures();
    fetch();
    ASSERT_EQ(list->reminders().size(), 1u);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"switched on", [&] { list->toggle(0, true); }},
        {"edited", [&] { list->updateReminder(0, utc(2024, 3, 5, 8, 0), {ReminderDays::friday}, "Edited"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        c.change();
        dispatch::drain();
        EXPECT_EQ(failures, std::vector<reminders::ReminderFailure>{reminders::ReminderFailure::notSaved});
        EXPECT_TRUE(pending().empty());
        fetch();
        ASSERT_EQ(list->reminders().size(), 1u);
        EXPECT_FALSE(row(0).active);
        EXPECT_EQ(row(0).message, "Weekly");
    }
}

// A change of reminders that are on, which cannot be saved (the store became read-only meanwhile): an edit, a
// switch-off or a delete leaves the stored reminders, their rows and their pending requests (triggers, counting,
// identifiers) exactly as they were, and says the reminder was not saved.
TEST_F(ReminderListTest, AChangeOfAReminderThatIsOnThatCannotBeSavedLeavesItAndItsRequestsAsTheyWere) {
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday, ReminderDays::thursday}, "Weekly");
    list->createReminder(utc(2024, 3, 6, 9, 0), {}, "Tomorrow");
    dispatch::drain();
    reopenReadOnly();
    recordFailures();
    fetch();
    ASSERT_EQ(list->reminders().size(), 2u);
    ASSERT_TRUE(row(0).active && row(1).active);
    // The pending requests in the order of their identifiers (a request put back may come last in the file).
    const auto sortedPending = [&] {
        auto all = center.pendingRequests();
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
        return all;
    };
    const auto requests = sortedPending();
    ASSERT_EQ(requests.size(), 3u);
    // What the rows hold, in the order of their messages, to compare before and after.
    const auto shown = [&] {
        std::vector<std::tuple<std::optional<std::string>, bool, std::vector<std::string>, std::int64_t,
                               std::optional<core::Date>>>
            rows;
        for (const auto& r : list->reminders()) {
            rows.emplace_back(r.message, r.active, r.identifiers, r.days.rawValue, r.fireDate);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto rows = shown();
    const auto rowOf = [&](const std::string& message) {
        for (std::size_t i = 0; i < list->reminders().size(); ++i) {
            if (row(i).message == message) return i;
        }
        ADD_FAILURE() << "no row " << message;
        return std::size_t{0};
    };

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"the weekly one edited",
         [&] { list->updateReminder(rowOf("Weekly"), utc(2024, 3, 5, 8, 0), {ReminderDays::friday}, "Edited"); }},
        {"the weekly one edited to no days",
         [&] { list->updateReminder(rowOf("Weekly"), utc(2024, 3, 5, 20, 0), {}, "Once"); }},
        {"the one-off edited", [&] { list->updateReminder(rowOf("Tomorrow"), utc(2024, 3, 7, 10, 0), {}, "Later"); }},
        {"the weekly one switched off", [&] { list->toggle(rowOf("Weekly"), false); }},
        {"the one-off switched off", [&] { list->toggle(rowOf("Tomorrow"), false); }},
        {"the weekly one deleted", [&] { list->deleteReminder(rowOf("Weekly")); }},
        {"the one-off deleted", [&] { list->deleteReminder(rowOf("Tomorrow")); }},
        {"the weekly one deleted again", [&] { list->deleteReminder(rowOf("Weekly")); }},
        {"the weekly one switched off after a failed delete", [&] { list->toggle(rowOf("Weekly"), false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        c.change();
        dispatch::drain();
        EXPECT_EQ(failures, std::vector<reminders::ReminderFailure>{reminders::ReminderFailure::notSaved});
        EXPECT_EQ(sortedPending(), requests);
        EXPECT_EQ(shown(), rows) << "as shown";
        fetch();
        EXPECT_EQ(shown(), rows) << "as stored";
    }
}

// After a crash between writing requests and saving the reminder (or the other way round), the launch makes
// them agree again, and starts the agent while requests wait.
TEST_F(ReminderListTest, LaunchMakesThePendingRequestsAndTheRemindersAgree) {
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday, ReminderDays::thursday}, "Kept");
    list->createReminder(utc(2024, 3, 5, 8, 0), {ReminderDays::tuesday}, "Lost its requests");
    list->createReminder(utc(2024, 3, 6, 9, 0), {}, "Tomorrow, lost its request");
    list->createReminder(utc(2024, 3, 5, 15, 0), {}, "Today, fired already");
    list->createReminder(utc(2024, 3, 5, 10, 0), {ReminderDays::sunday}, "Off");
    fetch();
    ASSERT_EQ(list->reminders().size(), 5u);
    list->toggle(4, false);
    const auto keptIds = row(0).identifiers;
    const auto off = row(4).identifiers;
    // The crash: requests written for no reminder, and requests of reminders gone.
    const auto orphans =
        reminders::Notifications::scheduleWeeklyReminders({ReminderDays::friday}, "Orphan", utc(2024, 3, 5, 6, 0));
    ASSERT_EQ(orphans.size(), 1u);
    for (std::size_t i : {1u, 2u}) EXPECT_FALSE(center.removePendingRequests(row(i).identifiers).failure());
    dispatch::manualClock().setWallTime(utc(2024, 3, 5, 15, 30).secondsSince1970());
    EXPECT_FALSE(center.removePendingRequests(row(3).identifiers).failure());  // delivered and dropped
    EXPECT_FALSE(center.removePendingRequests({}).failure());
    // A request of a reminder that is off, as after a crash between removing it and saving the switch.
    auto request = center.pendingRequests().front();
    request.identifier = off.front();
    center.add(request);

    const auto reconcile = [&] {
        bool done = false;
        ReminderList::reconcile(*stack, [&] { done = true; });
        dispatch::drain();
        ASSERT_TRUE(done);
        fetch();
    };
    reconcile();
    std::set<std::string> expected(keptIds.begin(), keptIds.end());
    EXPECT_EQ(row(1).identifiers.size(), 1u) << "a weekly reminder gets its request again";
    EXPECT_EQ(row(2).identifiers.size(), 1u) << "so does a one-off reminder still to come";
    for (std::size_t i : {1u, 2u}) expected.insert(row(i).identifiers.begin(), row(i).identifiers.end());
    const auto now = pending();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), expected)
        << "no request of no reminder, none of a reminder that is off, none for a time that has passed";
    EXPECT_EQ(now.size(), expected.size());
    EXPECT_EQ(row(0).identifiers, keptIds);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(row(i).active) << i;
    for (const auto& r : center.pendingRequests()) {
        if (r.identifier == row(2).identifiers.front()) {
            EXPECT_EQ(r.trigger, (notifications::CalendarTrigger{
                                     .year = 2024, .month = 3, .day = 6, .hour = 9, .minute = 0, .repeats = false}));
        }
    }

    // Agreeing already: nothing changes, but the agent is started all the same, as at every launch while requests
    // wait (one that found no session bus has ended). Requests that cannot be read: nothing is touched.
    int started = 0;
    center.setAgentLauncher([&] { ++started; });
    reconcile();
    center.setAgentLauncher({});
    EXPECT_EQ(pending(), now);
    EXPECT_EQ(started, 1);
    const auto file = notificationsFolder() / "pending.json";
    std::ofstream(file) << "{not json";
    reconcile();
    EXPECT_EQ(row(1).identifiers.size(), 1u);
    std::ifstream readBack(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readBack), {}), "{not json");
}

// The rows' days are read from the store's archive on the store's queue when fetching; the main queue's
// operations use them and never read the archive again.
TEST_F(ReminderListTest, SwitchingOnUsesTheDaysReadWhenFetching) {
    list->createReminder(utc(2024, 3, 5, 7, 30), {ReminderDays::monday, ReminderDays::thursday}, "Weekly");
    fetch();
    list->toggle(0, false);
    // The stored archive changes behind the list's back (as another device's copy would).
    stack->backgroundContext().performAndWait([&] { row(0).object->setDaysData(std::vector<std::uint8_t>{1, 2, 3}); });
    list->toggle(0, true);
    EXPECT_EQ(center.pendingRequests().size(), 2u);
    EXPECT_EQ(row(0).days, (ReminderDays{ReminderDays::monday, ReminderDays::thursday}));
}

}  // namespace
