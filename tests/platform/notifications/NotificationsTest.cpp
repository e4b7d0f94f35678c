/*
 * Exercises the notification parts in-process, without a bus: `CalendarTrigger::nextDate` across
 * zones and clock changes, `PendingRequestsFile` writing, reading, parsing and updating,
 * `boundedText`, `Agent::wake` and `Center`. The pending file is the state these share. Each
 * `wake` reads it, hands due requests to a `Presenter`, writes back what stays pending and returns
 * when the next one is due and whether the service was missing. The agent tests drive `wake` with
 * chosen times in Berlin, so results follow that zone's wall clock.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../core/TimeTestSupport.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "notifications/Agent.h"
#include "notifications/Center.h"
#include "notifications/PendingRequestsFile.h"

namespace {

using notifications::CalendarTrigger;
using notifications::Request;
using plimset::test::utc;
using plimset::test::wall;

// Every trigger here is evaluated in a calendar built this way, so the zone alone decides which
// absolute time a wall time like 07:30 means.
core::Calendar calendarIn(const std::string& zone) {
    return core::Calendar(core::Locale("en_US"), plimset::test::zone(zone));
}

// Local wall time in a zone.
core::Date local(const std::string& zone, int year, int month, int day, int hour, int minute) {
    // Callers pass wall times that exist in the zone (12:00 on a change day, never the skipped
    // 2:30), so the conversion always yields a date.
    return calendarIn(zone).date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute}).value();
}

// Weekdays count from Sunday as 1: in the cases below, weekday 3 on Tuesday 2024-03-05 fires the
// same day, and weekday 1 lands on Sunday 2024-03-31.
CalendarTrigger weekly(int weekday, int hour, int minute) {
    return {.weekday = weekday, .hour = hour, .minute = minute, .repeats = true};
}

// A trigger that names a full date and does not repeat: it fires on that date if it is still
// ahead, otherwise never.
CalendarTrigger once(int year, int month, int day, int hour, int minute) {
    return {.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .repeats = false};
}

TEST(CalendarTrigger, NextDateFollowsTheWallClockOfTheZone) {
    struct Case {
        const char* what;
        const char* zone;
        CalendarTrigger trigger;
        core::Date after;
        const char* next;  // local wall time, or "" for none
    };
    // `after` is exclusive: a weekly trigger exactly at its time gives next week's date. In Berlin
    // on 2024-03-31 the clocks jump from 02:00 to 03:00, so the non-existent 02:30 is expected at
    // 03:30. On the autumn change 07:30 occurs once and is unaffected. 2020-12-28 is a Monday, so
    // that week's Saturday is 2021-01-02.
    const std::vector<Case> cases = {
        {"later the same day", "UTC", weekly(3, 18, 5), utc(2024, 3, 5, 14, 7), "2024-03-05 18:05:00"},
        {"earlier the same day: next week", "UTC", weekly(3, 7, 30), utc(2024, 3, 5, 14, 7), "2024-03-12 07:30:00"},
        {"exactly at the time: next week", "UTC", weekly(3, 7, 30), utc(2024, 3, 5, 7, 30), "2024-03-12 07:30:00"},
        {"Monday 7:30 before the spring change", "Europe/Berlin", weekly(2, 7, 30),
         local("Europe/Berlin", 2024, 3, 25, 7, 31), "2024-04-01 07:30:00"},
        {"Sunday 7:30 on the spring change", "Europe/Berlin", weekly(1, 7, 30),
         local("Europe/Berlin", 2024, 3, 30, 12, 0), "2024-03-31 07:30:00"},
        {"2:30 skipped by the spring change fires after the gap", "Europe/Berlin", weekly(1, 2, 30),
         local("Europe/Berlin", 2024, 3, 30, 12, 0), "2024-03-31 03:30:00"},
        {"Sunday 7:30 on the autumn change", "Europe/Berlin", weekly(1, 7, 30),
         local("Europe/Berlin", 2024, 10, 26, 12, 0), "2024-10-27 07:30:00"},
        {"Monday across New Year", "Europe/Berlin", weekly(2, 7, 30), local("Europe/Berlin", 2024, 12, 30, 8, 0),
         "2025-01-06 07:30:00"},
        {"Wednesday in the first days of a year", "UTC", weekly(4, 9, 0), utc(2024, 12, 31, 23, 59),
         "2025-01-01 09:00:00"},
        {"Saturday in a week that spans two years", "UTC", weekly(7, 9, 0), utc(2020, 12, 28, 0, 0),
         "2021-01-02 09:00:00"},
        {"a one-off date two weeks ahead fires on its date", "UTC", once(2024, 3, 19, 8, 0), utc(2024, 3, 5, 14, 7),
         "2024-03-19 08:00:00"},
        {"a one-off date already past never fires", "UTC", once(2024, 3, 4, 8, 0), utc(2024, 3, 5, 14, 7), ""},
        {"an hour out of range never fires", "UTC", weekly(2, 24, 0), utc(2024, 3, 5, 14, 7), ""},
    };
    for (const auto& c : cases) {
        const auto next = c.trigger.nextDate(c.after, calendarIn(c.zone));
        // A missing date is turned into an empty string so it can be compared with the cases' ""
        // for none.
        EXPECT_EQ(next ? wall(*next, c.zone) : std::string(), c.next) << c.what;
    }
}

TEST(PendingRequestsFile, WritesAndReadsBack) {
    plimset::test::TemporaryFolder folder;
    const notifications::PendingRequestsFile file(folder.path() / "pending.json");
    // A file that does not exist reads as an empty list, not as an error.
    EXPECT_EQ(file.read().value(), std::vector<Request>{}) << "no file yet: nothing pending";
    const std::vector<Request> requests = {
        {"reminder-A", "Time for push-ups! <b>&</b>", "default", weekly(2, 7, 30), utc(2024, 3, 5)},
        {"reminder-B", "", "default", once(2024, 3, 19, 8, 0), utc(2024, 3, 5, 14, 7, 9)},
    };
    ASSERT_TRUE(file.write(requests));
    EXPECT_EQ(file.read().value(), requests);
    // `update` reads the list, hands it to the callback to change in place and writes the result;
    // here it drops the first request.
    ASSERT_TRUE(file.update([](std::vector<Request>& list) { list.erase(list.begin()); }));
    ASSERT_EQ(file.read().value().size(), 1u);
    EXPECT_EQ(file.read().value()[0].identifier, "reminder-B");
}

// Two kinds of failure: a file that is not valid JSON, not an object, of another version or
// without a list is refused whole; one bad request is dropped while its neighbours are kept.
TEST(PendingRequestsFile, RefusesMalformedFilesWholeAndSkipsOnlyAMalformedRequest) {
    // Two requests; the cases below change the first.
    const std::string second = R"({"identifier":"z","body":"kept","sound":"default",)"
                               R"("trigger":{"weekday":3,"hour":8,"minute":0,"repeats":true},"armedFrom":0})";
    const std::string good = R"({"version":1,"requests":[{"identifier":"a","body":"b","sound":"default",)"
                             R"("trigger":{"weekday":2,"hour":7,"minute":30,"repeats":true},"armedFrom":0},)" +
                             second + "]}";
    ASSERT_EQ(notifications::PendingRequestsFile::parse(good).value().size(), 2u);
    // `replace` hits only the first occurrence of `from`. The first request precedes `second` in
    // `good`, so a pattern that both contain, such as `,"repeats":true` or `"armedFrom":0`, is
    // changed only in the first.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<const char*, std::string>> files = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"another version", with(R"("version":1)", R"("version":2)")},
        {"no list", with(R"("requests":[)", R"("other":[)")},
    };
    for (const auto& [what, text] : files) {
        const auto parsed = notifications::PendingRequestsFile::parse(text);
        ASSERT_FALSE(parsed) << what;
        // Whole-file errors carry a description naming the pending requests file.
        EXPECT_NE(parsed.error().localizedDescription.find("pending requests file"), std::string::npos) << what;
    }
    const std::vector<std::pair<const char*, std::string>> requests = {
        {"an empty identifier", with(R"("identifier":"a")", R"("identifier":"")")},
        {"a body that is a number", with(R"("body":"b")", R"("body":7)")},
        {"a body longer than a request may have",
         with(R"("body":"b")", "\"body\":\"" + std::string(notifications::kMaximumTextBytes + 1, 'b') + "\"")},
        {"weekday 8", with(R"("weekday":2)", R"("weekday":8)")},
        {"minute 60", with(R"("minute":30)", R"("minute":60)")},
        {"an hour with a fraction", with(R"("hour":7)", R"("hour":7.5)")},
        {"no repeat flag", with(R"(,"repeats":true)", "")},
        {"no time it was armed", with(R"(,"armedFrom":0)", "")},
        {"a time far outside the calendar", with(R"("armedFrom":0)", R"("armedFrom":1e300)")},
    };
    // Each case damages one field of the first request: parsing still succeeds, keeps only
    // `second`, and reports the skip by its index, 0.
    for (const auto& [what, text] : requests) {
        std::vector<std::string> skipped;
        const auto parsed = notifications::PendingRequestsFile::parse(text, &skipped);
        ASSERT_TRUE(parsed) << what;
        ASSERT_EQ(parsed.value().size(), 1u) << what;
        EXPECT_EQ(parsed.value()[0].body, "kept") << what;
        EXPECT_EQ(skipped, std::vector<std::string>{"request 0 is malformed"}) << what;
    }
}

TEST(PendingRequestsFile, ALongMessageIsCutWhereTypedAndNeverWritten) {
    // Cut at the limit, never inside a character: the limit falls in the middle of a three-byte "€".
    const std::string euros = std::string(notifications::kMaximumTextBytes - 1, 'x') + "\u20ac\u20ac";
    // The input is K-1 ASCII bytes, with K the limit, followed by two three-byte euro signs. The
    // first euro spans bytes K-1 to K+1, so cutting at K would split it. The whole character goes,
    // leaving exactly K-1 bytes.
    const std::string cut = notifications::boundedText(euros);
    EXPECT_EQ(cut, std::string(notifications::kMaximumTextBytes - 1, 'x'));
    EXPECT_EQ(notifications::boundedText("short"), "short");

    // A request the reader would refuse is not written; the file keeps what it had.
    plimset::test::TemporaryFolder folder;
    const notifications::PendingRequestsFile file(folder.path() / "pending.json");
    const Request kept{"reminder-A", "Push-ups", "default", weekly(2, 7, 30), utc(2024, 3, 5)};
    ASSERT_TRUE(file.write({kept}));
    Request tooLong = kept;
    tooLong.identifier = "reminder-B";
    tooLong.body = std::string(notifications::kMaximumTextBytes + 1, 'x');
    // A body one byte over the limit makes the whole update fail, and the file keeps only `kept`.
    // Passing the body through `boundedText` first makes the same request acceptable.
    EXPECT_FALSE(file.update([&](std::vector<Request>& list) { list.push_back(tooLong); }));
    EXPECT_EQ(file.read().value(), std::vector<Request>{kept});
    Request atTheLimit = tooLong;
    atTheLimit.body = notifications::boundedText(tooLong.body);
    ASSERT_TRUE(file.update([&](std::vector<Request>& list) { list.push_back(atTheLimit); }));
    EXPECT_EQ(file.read().value(), (std::vector<Request>{kept, atTheLimit}));
}

TEST(PendingRequestsFile, AnUpdateDropsASkippedRequestKeepsTheOthersAndTheOldFileBeside) {
    plimset::test::TemporaryFolder folder;
    const notifications::PendingRequestsFile file(folder.path() / "pending.json");
    // The bad request has weekday 9. None of the three gives a sound, and two omit the minute, yet
    // they parse; a missing repeat flag or armed time, by contrast, is malformed above.
    std::ofstream(file.path())
        << R"({"version":1,"requests":[)"
           R"({"identifier":"a","body":"first","trigger":{"weekday":2,"hour":7,"repeats":true},"armedFrom":0},)"
           R"({"identifier":"b","body":"bad","trigger":{"weekday":9,"repeats":true},"armedFrom":0},)"
           R"({"identifier":"c","body":"third","trigger":{"weekday":4,"hour":7,"repeats":true},"armedFrom":0}]})";
    // An update with no change still rewrites the file: the skipped request is gone, and the file
    // as it was is copied beside it.
    ASSERT_TRUE(file.update([](std::vector<Request>&) {}));
    const auto left = file.read().value();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].body, "first");
    EXPECT_EQ(left[1].body, "third");
    int corrupt = 0;
    // Counts the set-aside copies by their name prefix; exactly one is expected per update that
    // met a damaged file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        corrupt += entry.path().filename().string().starts_with("pending.json.corrupt-");
    }
    EXPECT_EQ(corrupt, 1);
}

TEST(PendingRequestsFile, AnUpdateSetsAnUnreadableFileAside) {
    plimset::test::TemporaryFolder folder;
    const notifications::PendingRequestsFile file(folder.path() / "pending.json");
    std::ofstream(file.path()) << "garbage";
    EXPECT_FALSE(file.read());
    // The update starts from an empty list when the file cannot be read, so the new request is the
    // only one. The unreadable file is kept aside, not lost.
    ASSERT_TRUE(file.update([](std::vector<Request>& list) { list.push_back({.identifier = "x"}); }));
    EXPECT_EQ(file.read().value().size(), 1u);
    int corrupt = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        corrupt += entry.path().filename().string().starts_with("pending.json.corrupt-");
    }
    EXPECT_EQ(corrupt, 1);
}

// Records what it is asked to show; answers as the test says.
class RecordingPresenter final : public notifications::Presenter {
public:
    // While `missing` is set, nothing is recorded and an error is returned, as a desktop without a
    // notification server would answer.
    core::Result<void> show(const Request& request) override {
        if (missing) return core::Error::make("test", 1, "no notification service");
        shown.push_back(request.identifier);
        return core::Result<void>::success();
    }
    std::vector<std::string> shown;
    bool missing = false;
};

// Members are built in declaration order. `agent` holds `file` and `presenter` and appends to
// `reports`, so it must stay declared after them.
class AgentTest : public ::testing::Test {
protected:
    plimset::test::TemporaryFolder folder;
    notifications::PendingRequestsFile file{folder.path() / "pending.json"};
    RecordingPresenter presenter;
    std::vector<std::string> reports;
    notifications::Agent agent{file, presenter, [this](const std::string& m) { reports.push_back(m); }};
    core::Calendar calendar = calendarIn("Europe/Berlin");

    std::vector<std::string> pendingIdentifiers() {
        std::vector<std::string> ids;
        const auto requests = file.read();
        // Takes `value()` from the read result, so these tests assume the file they wrote is
        // always readable.
        for (const auto& r : requests.value()) ids.push_back(r.identifier);
        return ids;
    }
};

TEST_F(AgentTest, ShowsADueRequestOnceAndRearmsWeeklyOnes) {
    const core::Date added = local("Europe/Berlin", 2024, 3, 25, 6, 0);  // a Monday
    ASSERT_TRUE(file.write({{"weekly", "Push-ups!", "default", weekly(2, 7, 30), added},
                            {"once", "Once", "default", once(2024, 3, 25, 7, 30), added},
                            {"later", "Later", "default", once(2024, 4, 20, 9, 0), added}}));

    // Requests were armed at 06:00 on Monday 2024-03-25. At 07:00 nothing is due, and the earliest
    // next date, 07:30, is returned.
    auto wake = agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 0), calendar);
    EXPECT_TRUE(presenter.shown.empty()) << "nothing is due before 7:30";
    EXPECT_EQ(wall(*wake.nextDue, "Europe/Berlin"), "2024-03-25 07:30:00");

    // A request whose date equals the wake time is shown. The one-off request leaves the file, and
    // the weekly one is re-armed from now. Summer time began on 2024-03-31, so the next date is
    // still 07:30 on the wall clock, an hour earlier in UTC.
    wake = agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 30), calendar);
    EXPECT_EQ(presenter.shown, (std::vector<std::string>{"weekly", "once"}));
    EXPECT_EQ(pendingIdentifiers(), (std::vector<std::string>{"weekly", "later"})) << "the one-off request is done";
    EXPECT_EQ(wall(*wake.nextDue, "Europe/Berlin"), "2024-04-01 07:30:00") << "re-armed for next week, summer time";

    // A second wake a minute later shows nothing again, because re-arming moved the weekly date a
    // week ahead.
    agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 31), calendar);
    EXPECT_EQ(presenter.shown.size(), 2u) << "each shown once";
    agent.wake(local("Europe/Berlin", 2024, 4, 1, 7, 30), calendar);
    EXPECT_EQ(presenter.shown.back(), "weekly");
    EXPECT_EQ(presenter.shown.size(), 3u);
}

TEST_F(AgentTest, DropsRemovedRequestsAndKeepsThemPendingWhileTheServiceIsMissing) {
    const core::Date added = local("Europe/Berlin", 2024, 3, 25, 6, 0);
    ASSERT_TRUE(
        file.write({{"a", "A", "default", weekly(2, 7, 30), added}, {"b", "B", "default", weekly(2, 7, 30), added}}));
    // Request "a" is removed before any wake, so the agent never sees it.
    ASSERT_TRUE(file.update([](std::vector<Request>& list) { list.erase(list.begin()); }));

    presenter.missing = true;
    // Both wakes meet the missing service, yet the report is made once. "b" stays in the file so
    // it can be shown once a service answers.
    auto wake = agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 30), calendar);
    wake = agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 31), calendar);
    EXPECT_TRUE(wake.serviceMissing);
    EXPECT_EQ(reports, (std::vector<std::string>{"no notification service"})) << "reported once";
    EXPECT_EQ(pendingIdentifiers(), (std::vector<std::string>{"b"}));

    presenter.missing = false;
    // With the service back, the pending "b" is shown at 07:32, two minutes after its time.
    wake = agent.wake(local("Europe/Berlin", 2024, 3, 25, 7, 32), calendar);
    EXPECT_EQ(presenter.shown, (std::vector<std::string>{"b"})) << "shown late, once, the removed one never";
    EXPECT_FALSE(wake.serviceMissing);
}

TEST(Center, AsksOnceAndKeepsTheAnswer) {
    plimset::test::TemporaryFolder folder;
    notifications::Center center(notifications::PendingRequestsFile(folder.path() / "pending.json"),
                                 folder.path() / "authorization.json");
    EXPECT_EQ(center.authorizationStatus(), notifications::AuthorizationStatus::notDetermined);
    int asked = 0;
    // The prompt counts how often it is consulted and denies at once.
    center.setPrompt([&](std::function<void(bool)> answer) {
        ++asked;
        answer(false);
    });
    std::vector<bool> answers;
    for (int i = 0; i < 2; ++i) {
        // `drain` runs the queued work, so each callback has fired before the next request. The
        // second request is answered from the stored denial without prompting again.
        center.requestAuthorization(7, [&](bool granted, std::optional<core::Error>) { answers.push_back(granted); });
        dispatch::drain();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(center.authorizationStatus(), notifications::AuthorizationStatus::denied);

    int launches = 0;
    center.setAgentLauncher([&] { ++launches; });
    center.add({.identifier = "x", .trigger = weekly(2, 7, 30)});
    center.add({.identifier = "y", .trigger = weekly(3, 7, 30)});
    // Removing an identifier that was never added does not make the call fail.
    EXPECT_TRUE(center.removePendingRequests({"x", "unknown"}));
    ASSERT_EQ(center.pendingRequests().size(), 1u);
    EXPECT_EQ(center.pendingRequests()[0].identifier, "y");
    EXPECT_EQ(center.pendingRequests()[0].armedFrom, core::Date::now()) << "counted from when it was added";
    // Three launches: one for each of the two additions and one for the removal.
    EXPECT_EQ(launches, 3);
}

}  // namespace
