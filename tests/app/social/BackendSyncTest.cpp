// The leaderboard sync, the backup's confirmations and the restore over a real workout store, with the
// backend's callables replaced by a recording fake that answers on the main queue.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "core/Analytics.h"
#include "core/Calendar.h"
#include "core/NotificationCenter.h"
#include "model/Workout.h"
#include "social/BackendLeaderboard.h"
#include "social/SocialNotifications.h"
#include "support/WireDateFormat.h"

namespace {

using nlohmann::json;

// Records every call; answers each with the next queued reply (none queued: an empty result).
class RecordingFunctions final : public cloud::Functions {
public:
    struct Call {
        std::string name;
        json data;
    };

    void call(const std::string& name, const json& data, cloud::CallCompletion completion) override {
        calls.push_back({name, data});
        cloud::CallResult reply = json::object();
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        dispatch::Queue::main()->async([reply, completion] { completion(reply); });
    }

    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.name == name) out.push_back(c);
        }
        return out;
    }

    std::vector<Call> calls;
    std::deque<cloud::CallResult> replies;
};

class Delegate final : public social::BackendWorkoutServerDownloadDelegate {
public:
    void backupDownloadDidFinish() override { ++finished; }
    void backupDownloadDidFail(const core::Error& error) override { failures.push_back(error); }
    int finished = 0;
    std::vector<core::Error> failures;
};

class BackendSyncTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        previousSink_ = core::Analytics::shared().setSink(sink_);
        leaderboard_ = std::make_shared<social::BackendLeaderboard>(
            functions_, [this]() -> WorkoutContext& { return *workouts; },
            cloud::LocalPlayer{"P:anna", "T:anna", "Anna"}, [this] { return signedIn_; });
    }
    void TearDown() override {
        core::Analytics::shared().setSink(previousSink_);
        WorkoutStoreFixture::TearDown();
    }

    core::Date now() const { return core::Date::now(); }

    void insertTyped(core::Date date, long long count, WorkoutType type, std::optional<std::string> rawType = {}) {
        run([&] {
            ASSERT_TRUE(workouts->insertWithPushUps(date, type, count));
            if (rawType) workouts->workouts().back()->setWorkoutType(*rawType == "-" ? std::nullopt : rawType);
        });
    }

    // (start text, saved on server) of every stored workout, in list order.
    std::vector<std::pair<std::string, bool>> savedFlags() {
        std::vector<std::pair<std::string, bool>> flags;
        run([&] {
            for (const auto& w : workouts->workouts()) {
                flags.emplace_back(WireDateFormat::string(w->start()), w->isSavedOnServer());
            }
        });
        return flags;
    }

    json uploaded(std::size_t index) const {
        const auto saves = functions_->named("userSaveWorkouts");
        if (index >= saves.size()) return nullptr;
        return json::parse(saves[index].data.get<std::string>())["workouts"];
    }

    std::shared_ptr<RecordingFunctions> functions_ = std::make_shared<RecordingFunctions>();
    std::shared_ptr<social::BackendLeaderboard> leaderboard_;
    bool signedIn_ = true;
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(BackendSyncTest, SyncSendsTheTotalsAndThisWeeksUnsavedWorkoutsWithManualEntriesCapped) {
    const core::Date t = now();
    struct Entry {
        double secondsAgo;
        long long pushUps;
        WorkoutType type;
        std::optional<std::string> rawType;
    };
    // The workout of eight days ago lies in last week and, on the pinned date (5 March), in last month.
    const std::vector<Entry> fixture = {
        {8 * 86400, 40, WorkoutType::openGoal, {}},
        {3600, 450, WorkoutType::openGoal, {}},
        {3000, 450, WorkoutType::manualEntry, {}},
        {2400, 120, WorkoutType::manualEntry, {}},
        {1800, 500, WorkoutType::manualEntry, "manualentry"},
        {1200, 400, WorkoutType::manualEntry, "-"},
    };
    // The totals the five periods should show, computed here from the fixture with the shared calendar.
    const core::Calendar calendar = core::Calendar::current();
    long long lifetime = 0;
    long long daily = 0;
    long long weekly = 0;
    long long monthly = 0;
    long long yearly = 0;
    for (const auto& entry : fixture) {
        const auto start = core::Date::fromSecondsSince2001(t.secondsSince2001() - entry.secondsAgo);
        insertTyped(start, entry.pushUps, entry.type, entry.rawType);
        lifetime += entry.pushUps;
        if (calendar.isDate(start, t, core::CalendarUnit::day)) daily += entry.pushUps;
        if (calendar.isDate(start, t, core::CalendarUnit::weekOfYear)) weekly += entry.pushUps;
        if (calendar.isDate(start, t, core::CalendarUnit::month)) monthly += entry.pushUps;
        if (calendar.isDate(start, t, core::CalendarUnit::year)) yearly += entry.pushUps;
    }
    // The fixture tells the periods apart: a total that read the wrong period could not pass.
    EXPECT_EQ(lifetime, 1960);
    EXPECT_EQ(monthly, 1920);
    EXPECT_EQ(yearly, 1960);

    signedIn_ = false;
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_TRUE(functions_->calls.empty());

    signedIn_ = true;
    leaderboard_->syncWorkouts();
    dispatch::drain();
    const auto signIns = functions_->named("authSignIn");
    ASSERT_EQ(signIns.size(), 1u);
    // The week's totals count every push-up; only the upload caps manual entries.
    EXPECT_EQ(signIns[0].data, (json{{"displayName", "Anna"},
                                     {"gkId", "P:anna"},
                                     {"teamPlayerId", "T:anna"},
                                     {"lifetimePushUpCount", lifetime},
                                     {"dailyPushUpCount", daily},
                                     {"weeklyPushUpCount", weekly},
                                     {"monthlyPushUpCount", monthly},
                                     {"yearlyPushUpCount", yearly}}));
    EXPECT_EQ(weekly, 1920);
    const json items = uploaded(0);
    ASSERT_EQ(items.size(), 5u);
    const std::vector<long long> counts = {450, 300, 120, 500, 400};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(items[i]["pushUps"], counts[i]) << i;
    }
    EXPECT_EQ(items[0]["timestamp"],
              WireDateFormat::string(core::Date::fromSecondsSince2001(t.secondsSince2001() - 3600)));
}

TEST_F(BackendSyncTest, ASyncThatFoundTheBackendUnreachableRunsAgainAtItsNextAnswer) {
    int finished = 0;
    const auto token = core::NotificationCenter::defaultCenter().addObserver(
        social::kBackendSyncDidFinish, nullptr, nullptr, [&](const core::Notification&) { ++finished; });
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 600), 12);

    const auto offline = cloud::functionsError(cloud::unavailable, "Connection refused");
    functions_->replies = {offline, offline};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_EQ(finished, 1) << "a failed sync has finished too";
    EXPECT_FALSE(savedFlags()[0].second);

    // The backend answers again (any call): the sync runs once more and the workout is saved, once.
    functions_->replies = {json::object(), json{{"workoutsSaved", {savedFlags()[0].first}}}};
    leaderboard_->backendAnswered();
    dispatch::drain();
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(savedFlags()[0].second);
    ASSERT_EQ(functions_->named("userSaveWorkouts").size(), 2u);
    EXPECT_EQ(uploaded(1)[0]["pushUps"], 12);
    leaderboard_->backendAnswered();
    dispatch::drain();
    EXPECT_EQ(functions_->calls.size(), 4u) << "nothing left to try again";

    // A backend that answered with a refusal would refuse again: no retry for that.
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 300), 5);
    functions_->replies = {json::object(), cloud::functionsError(cloud::invalidArgument, "bad workouts")};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    leaderboard_->backendAnswered();
    dispatch::drain();
    EXPECT_EQ(functions_->calls.size(), 6u);
}

// A sync that could not reach the backend is run again by itself on the dispatch clock: 5 s later, the wait
// doubling at each failure up to five minutes; at once when the backend answers some other request, the
// doubling kept; never for a backend that answered; and not once the sync has landed, the workout sent once.
TEST_F(BackendSyncTest, AnUnreachableBackendIsAskedAgainOnAScheduleThatBacksOff) {
    int finished = 0;
    const auto token = core::NotificationCenter::defaultCenter().addObserver(
        social::kBackendSyncDidFinish, nullptr, nullptr, [&](const core::Notification&) { ++finished; });
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 600), 12);
    const auto offline = cloud::functionsError(cloud::unavailable, "Connection refused");
    auto& clock = dispatch::manualClock();
    const auto syncs = [&] { return functions_->named("userSaveWorkouts").size(); };

    functions_->replies = {offline, offline};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    ASSERT_EQ(syncs(), 1u);
    EXPECT_EQ(finished, 1);

    // Each retry comes when its wait is over, not a moment sooner, and fails again.
    const std::vector<double> waits = {5, 10, 20, 40, 80, 160, 300, 300};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE("retry " + std::to_string(i + 1));
        ASSERT_EQ(leaderboard_->retryDelay(), waits[i]);
        functions_->replies = {offline, offline};
        clock.advance(waits[i] - 0.01);
        EXPECT_EQ(syncs(), i + 1);
        clock.advance(0.01);
        EXPECT_EQ(syncs(), i + 2);
        EXPECT_EQ(finished, static_cast<int>(i) + 2) << "each attempt tells the board";
    }
    EXPECT_FALSE(savedFlags()[0].second);

    // The backend answers another request while the next retry waits: the sync runs now and fails once more;
    // the wait stays at its longest.
    functions_->replies = {offline, offline};
    clock.advance(100);
    leaderboard_->backendAnswered();
    dispatch::drain();
    EXPECT_EQ(syncs(), waits.size() + 2);
    EXPECT_EQ(leaderboard_->retryDelay(), 300);
    // The timer set before that answer is void: the next retry comes a full wait after the last failure.
    functions_->replies = {json::object(), json{{"workoutsSaved", {savedFlags()[0].first}}}};
    clock.advance(299);
    EXPECT_EQ(syncs(), waits.size() + 2);
    clock.advance(1);
    ASSERT_EQ(syncs(), waits.size() + 3);
    EXPECT_TRUE(savedFlags()[0].second);
    EXPECT_EQ(leaderboard_->retryDelay(), std::nullopt);
    const std::size_t calls = functions_->calls.size();
    clock.advance(3600);
    leaderboard_->backendAnswered();
    dispatch::drain();
    EXPECT_EQ(functions_->calls.size(), calls) << "nothing is sent again once the sync has landed";

    // A later failure starts the schedule again at its first wait; a refusal schedules nothing.
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 300), 5);
    functions_->replies = {offline, offline};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_EQ(leaderboard_->retryDelay(), 5);
    functions_->replies = {json::object(), cloud::functionsError(cloud::invalidArgument, "bad workouts")};
    clock.advance(5);
    EXPECT_EQ(leaderboard_->retryDelay(), std::nullopt);
    const std::size_t refused = functions_->calls.size();
    clock.advance(600);
    EXPECT_EQ(functions_->calls.size(), refused);

    // Signed out meanwhile: the retry that falls due sends nothing and the schedule ends.
    functions_->replies = {offline, offline};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    ASSERT_EQ(leaderboard_->retryDelay(), 5);
    signedIn_ = false;
    const std::size_t before = functions_->calls.size();
    clock.advance(600);
    EXPECT_EQ(functions_->calls.size(), before);
    EXPECT_EQ(leaderboard_->retryDelay(), std::nullopt);
}

TEST_F(BackendSyncTest, SyncsAskedForTogetherUploadEachWorkoutOnce) {
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 600), 12);
    const std::string start = savedFlags()[0].first;
    functions_->replies = {json::object(), json{{"workoutsSaved", {start}}}};
    // A workout's end and a sign-in at the same moment: the second waits for the first's confirmation.
    leaderboard_->syncWorkouts();
    leaderboard_->syncWorkouts();
    leaderboard_->uploadPushUpCounts();
    dispatch::drain();
    EXPECT_EQ(functions_->named("userSaveWorkouts").size(), 1u);
    EXPECT_EQ(functions_->named("authSignIn").size(), 2u) << "the two asked for meanwhile run as one";
    EXPECT_TRUE(savedFlags()[0].second);
}

TEST_F(BackendSyncTest, ConfirmationsMarkTheFirstWorkoutOfTheSameSecondOnly) {
    const double base = now().secondsSince2001() - 7200;
    const double second = std::floor(base);
    insert(core::Date::fromSecondsSince2001(second + 0.100), 10);  // A
    insert(core::Date::fromSecondsSince2001(second + 0.600), 11);  // B, same second as A
    insert(core::Date::fromSecondsSince2001(second + 1.000), 12);  // C, the next second
    insert(core::Date::fromSecondsSince2001(second + 5.000), 13);  // D
    const std::string confirmA = WireDateFormat::string(core::Date::fromSecondsSince2001(second + 0.999));
    const std::string confirmD = WireDateFormat::string(core::Date::fromSecondsSince2001(second + 5.000));

    functions_->replies = {json::object(), json{{"workoutsSaved", {"2024-03-09", confirmA, confirmD}}}};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    ASSERT_EQ(uploaded(0).size(), 4u);
    const auto flags = savedFlags();
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_TRUE(flags[0].second);
    EXPECT_FALSE(flags[1].second);
    EXPECT_FALSE(flags[2].second);
    EXPECT_TRUE(flags[3].second);

    // The next sync uploads the two left; confirming both leaves nothing to upload after that.
    functions_->replies = {json::object(), json{{"workoutsSaved", {flags[1].first, flags[2].first}}}};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    ASSERT_EQ(uploaded(1).size(), 2u);
    EXPECT_EQ(uploaded(1)[0]["pushUps"], 11);
    // B's start is in A's second: A is the first of that second and is marked again; B stays unsaved.
    EXPECT_FALSE(savedFlags()[1].second);
    EXPECT_TRUE(savedFlags()[2].second);

    // A reply of the wrong shape and an error leave the flags; only the error is reported.
    functions_->replies = {json::object(), json{{"workoutsSaved", "all"}}};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_TRUE(sink_->events("Custom-Error").empty());
    functions_->replies = {json::object(), cloud::functionsError(cloud::internal, "down")};
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_EQ(sink_->events("Custom-Error").size(), 1u);
    EXPECT_FALSE(savedFlags()[1].second);
    EXPECT_EQ(functions_->named("userSaveWorkouts").size(), 4u);
}

// A workout that a save (here an entry's) wrote while it ran, read back after a kill, is on offer for restoring,
// not a workout of the backup: the sync sends the others and nothing of it (a discarded one would stay there).
TEST_F(BackendSyncTest, AnUnendedWorkoutReadBackAfterAKillIsNotUploaded) {
    const core::Date start = core::Date::fromSecondsSince2001(now().secondsSince2001() - 600);
    run([&] {
        for (int i = 0; i < 3; ++i) workouts->addPushUp(start.addingSeconds(i));
    });
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 1200), 5);
    openStore();
    run([&] { ASSERT_EQ(workouts->workouts().size(), 2u); });
    leaderboard_->syncWorkouts();
    dispatch::drain();
    const json sent = uploaded(0);
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0]["pushUps"], 5);
}

TEST_F(BackendSyncTest, AllSavedSendsTheTotalsOnly) {
    insert(core::Date::fromSecondsSince2001(now().secondsSince2001() - 60), 20);
    run([&] { workouts->markSavedOnServer(workouts->workouts()); });
    dispatch::drain();
    leaderboard_->syncWorkouts();
    dispatch::drain();
    EXPECT_EQ(functions_->named("authSignIn").size(), 1u);
    EXPECT_TRUE(functions_->named("userSaveWorkouts").empty());
}

TEST_F(BackendSyncTest, FailedBoardCallsGiveNoModelOnce) {
    functions_->replies = {cloud::functionsError(cloud::unavailable, "offline"),
                           cloud::functionsError(cloud::unavailable, "offline")};
    int pages = 0;
    int boards = 0;
    leaderboard_->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25, [&](auto page) {
        ++pages;
        EXPECT_FALSE(page);
    });
    leaderboard_->fetchFriendsLeaderboard([&](auto board) {
        ++boards;
        EXPECT_FALSE(board);
    });
    dispatch::drain();
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(boards, 1);
    EXPECT_EQ(functions_->calls[0].data, json(R"({"scope":"week","size":25,"startAfterId":""})"));
    EXPECT_TRUE(functions_->calls[1].data.is_null());
    EXPECT_TRUE(sink_->events("Custom-Error").empty());
}

TEST_F(BackendSyncTest, RestoreAddsWhatTheDeviceLacksAndSkipsAndReportsBadItems) {
    const double local = std::floor(now().secondsSince2001() - 86400);
    insert(core::Date::fromSecondsSince2001(local + 0.5), 30);
    const auto text = [](double seconds) { return WireDateFormat::string(core::Date::fromSecondsSince2001(seconds)); };
    const json items = json::array({
        {{"date", text(local + 0.9)}, {"pushUps", 99}},        // the device has this second
        {{"date", "2024-03-09"}, {"pushUps", 20}},             // unreadable date
        {{"date", text(local - 4000)}, {"pushUps", 0}},        // fewer than one
        {{"date", text(local - 3000)}, {"pushUps", 10001}},    // too many
        {{"date", text(local - 2000.2)}, {"pushUps", 10000}},  // restored
        {{"date", text(local - 2000.7)}, {"pushUps", 7}},      // same second as the one before
        {{"date", text(local - 1000)}, {"pushUps", 1}},        // restored
    });
    functions_->replies = {json(json{{"workouts", items}}.dump())};
    auto download = std::make_shared<social::BackendWorkoutServerDownload>(
        functions_, [this]() -> WorkoutContext& { return *workouts; });
    auto delegate = std::make_shared<Delegate>();
    download->delegate = delegate;
    download->download();
    dispatch::drain();
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->failures.empty());
    EXPECT_EQ(download->lastReport().restored, 2u);
    EXPECT_EQ(download->lastReport().alreadyOnDevice, 2u);
    EXPECT_EQ(download->lastReport().skipped.size(), 3u);
    EXPECT_EQ(sink_->events("Custom-Error").size(), 3u);

    std::vector<std::pair<std::string, long long>> restored;
    run([&] {
        for (const auto& w : workouts->workouts()) {
            if (w->workoutType() != std::string("serverRestoredBackup")) continue;
            int count = 0;
            workouts->addPushUpCount(*w, count);
            restored.emplace_back(WireDateFormat::string(w->start()), count);
        }
    });
    EXPECT_EQ(restored,
              (std::vector<std::pair<std::string, long long>>{{text(local - 2000.2), 10000}, {text(local - 1000), 1}}));

    // A reply that is not the backup's shape, and a failed call, fail the restore and add nothing.
    functions_->replies = {json(json::object({{"workouts", 3}})), cloud::functionsError(cloud::unauthenticated, "x")};
    download->download();
    dispatch::drain();
    download->download();
    dispatch::drain();
    ASSERT_EQ(delegate->failures.size(), 2u);
    EXPECT_EQ(delegate->failures[0].domain, social::BackupResponse::errorDomain);
    EXPECT_EQ(delegate->failures[1].code, cloud::unauthenticated);
    EXPECT_EQ(delegate->finished, 1);
}

}  // namespace
