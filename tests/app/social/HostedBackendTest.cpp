// The client against a real plimset-backend process on loopback (SQLite): sign-in and the kept credential,
// invitations between two data folders, both friends boards, and a backup restored into a fresh data folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "../session/WorkoutStoreFixture.h"
#include "BackendHarness.h"
#include "ServerReplies.h"
#include "TestHelpers.h"
#include "cloud/HostedBackend.h"
#include "cloud/ReplyLimit.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "model/Workout.h"
#include "ports/AuthManager.h"
#include "social/HostedBackendServices.h"
#include "social/LeaderboardRecords.h"
#include "social/SocialNotifications.h"
#include "support/BackendHelper.h"
#include "support/WireDateFormat.h"

namespace {

using plimset::test::await;
using plimset::test::waitFor;

using nlohmann::json;

// Fixture that runs one backend process per test over a fresh server folder, with three client
// data folders (A, B, C) that stand for separate installs. Every client built by services() shares
// the fixture's single workout store.
class HostedBackendTest : public WorkoutStoreFixture {
protected:
    // The server is started here, after the base fixture's setup and after the clock file exists,
    // because the process is given the clock file's path at launch.
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        // The server reads its time from a file: the same instant as the client's clock.
        std::ofstream(serverFolder_.path() / "clock")
            << static_cast<long long>(dispatch::Clock::current().wallTime() * 1000);
        // No port is passed on the first launch; the port the process reports is read back and
        // kept for later restarts.
        server_ = std::make_unique<backend::harness::BackendProcess>(
            std::vector<std::string>{"--data", (serverFolder_.path() / "data").string(), "--clock-file",
                                     (serverFolder_.path() / "clock").string(), "--threads", "4"});
        // The address is built once from the kept port. Restarting on the same port keeps this
        // string, and the clients holding it, valid.
        port_ = server_->port();
        address_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        // The server is stopped before the base fixture tears down, so its stop-time check still
        // runs while the test is being reported.
        stopServer();
        WorkoutStoreFixture::TearDown();
    }

    // Stops the server, whose heavy lane's books must balance once every call has ended; its data stays.
    void stopServer() {
        if (server_) {
            // An empty string from stop() means the process reported nothing wrong.
            EXPECT_EQ(server_->stop(), "");
        }
        // The pointer is reset even when the expectation fails, so a second call, such as the one
        // from TearDown after a test already stopped the server, does nothing.
        server_.reset();
    }
    // Starts the server again on the port it had, over the same data.
    void startServerAgain() {
        // Same data folder and clock file as in SetUp, plus an explicit port, so rows written
        // before the stop are served again at the same address.
        server_ = std::make_unique<backend::harness::BackendProcess>(std::vector<std::string>{
            "--data", (serverFolder_.path() / "data").string(), "--clock-file",
            (serverFolder_.path() / "clock").string(), "--threads", "4", "--port", std::to_string(port_)});
    }

    // Builds the app's backend client stack for one data folder. The folder's "account" subfolder
    // holds what persists between launches.
    social::HostedBackendServices services(const std::filesystem::path& dataFolder) {
        // The store is handed over as a lambda that reads the fixture's current context each time
        // it is called, not a reference taken now.
        return social::HostedBackendServices::make(address_, dataFolder,
                                                   [this]() -> WorkoutContext& { return *workouts; });
    }

    cloud::CallResult call(cloud::Functions& functions, const std::string& name, const json& data) {
        // Turns the callback-style call into a blocking one that returns the CallResult passed to
        // the completion.
        return await<cloud::CallResult>([&](auto done) { functions.call(name, data, done); });
    }

    plimset::test::TemporaryFolder serverFolder_{"plimset-client-server"};
    plimset::test::TemporaryFolder folderA_{"plimset-client-a"};
    plimset::test::TemporaryFolder folderB_{"plimset-client-b"};
    plimset::test::TemporaryFolder folderC_{"plimset-client-c"};
    std::unique_ptr<backend::harness::BackendProcess> server_;
    int port_ = 0;
    std::string address_;
};

// Counts the posts of one notification name while it lives.
class PostCounter {
public:
    // The observer registers for every sender (no object given) and bumps count on each post.
    // Tests poll count with waitFor until an expected number of posts has arrived.
    explicit PostCounter(const char* name)
        : token_(core::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, nullptr, [this](const core::Notification&) { ++count; })) {}
    int count = 0;

private:
    // Holds the registration for as long as the counter lives.
    std::unique_ptr<core::ObserverToken> token_;
};

// The app's backend account, counting the leaderboard syncs asked of it (from any thread).
class CountingAccount final : public BackendAccount {
public:
    // Forwards every BackendAccount call unchanged to the wrapped account. Only syncWorkouts is
    // also counted.
    explicit CountingAccount(std::shared_ptr<BackendAccount> account) : account_(std::move(account)) {}
    void requestCredential(CredentialCompletion completion) override {
        account_->requestCredential(std::move(completion));
    }
    void signIn(Completion completion) override { account_->signIn(std::move(completion)); }
    std::optional<BackendUser> currentUser() const override { return account_->currentUser(); }
    void uploadPushUpCounts() override { account_->uploadPushUpCounts(); }
    void syncWorkouts() override {
        ++syncs;
        account_->syncWorkouts();
    }
    // Atomic because sync requests can come from threads other than the test's.
    std::atomic<int> syncs = 0;

private:
    std::shared_ptr<BackendAccount> account_;
};

TEST_F(HostedBackendTest, SignInKeepsTheSecretPrivatelyAndTheUserAcrossLaunches) {
    auto first = services(folderA_.path());
    EXPECT_FALSE(first.backend->currentUser());
    const auto user = await<core::Result<cloud::BackendUser>>([&](auto done) { first.backend->signIn(done); });
    ASSERT_TRUE(user.ok()) << user.error().localizedDescription;
    // The signed-in uid is expected to be 20 characters long.
    EXPECT_EQ(user->uid.size(), 20u);

    for (const char* name : {"credential.json", "player.json", "user.json"}) {
        struct stat info {};
        ASSERT_EQ(::stat((folderA_.path() / "account" / name).c_str(), &info), 0) << name;
        // Mode 0600 means only the owner can read and write. Each of the three account files must
        // have exactly these permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }

    // A second launch: the same player and user before any call; its sign-in presents the kept secret.
    auto second = services(folderA_.path());
    // The second client reads player.json and user.json from the same folder, so the player and
    // user are known before any network call.
    EXPECT_EQ(second.backend->player().playerId, first.backend->player().playerId);
    ASSERT_TRUE(second.backend->currentUser());
    EXPECT_EQ(second.backend->currentUser()->uid, user->uid);
    // A call without a session signs in first.
    const auto token = call(*second.backend, "friendsCreateInviteToken", nullptr);
    ASSERT_TRUE(token.ok()) << token.error().localizedDescription;
    // The token reply names the signed-in uid as its inviter, which shows the implicit sign-in
    // reused the kept user.
    EXPECT_EQ((*token)["inviterUID"], user->uid);

    // Another data folder holding A's player but a wrong secret is refused.
    std::filesystem::create_directories(folderC_.path() / "account");
    std::filesystem::copy_file(folderA_.path() / "account" / "player.json",
                               folderC_.path() / "account" / "player.json");
    // The credential names the right address and player id, so only the secret differs from A's.
    std::ofstream(folderC_.path() / "account" / "credential.json")
        << json{{"address", address_}, {"playerId", first.backend->player().playerId}, {"secret", "wrong"}}.dump();
    auto impostor = services(folderC_.path());
    const auto refused = await<core::Result<cloud::BackendUser>>([&](auto done) { impostor.backend->signIn(done); });
    ASSERT_FALSE(refused.ok());
    // A refused secret comes back as an "unauthenticated" error in the functions error domain, not
    // as a transport failure.
    EXPECT_EQ(refused.error().domain, cloud::kFunctionsErrorDomain);
    EXPECT_EQ(refused.error().code, cloud::unauthenticated);
    // A failed sign-in leaves no current user behind.
    EXPECT_FALSE(impostor.backend->currentUser());
}

TEST_F(HostedBackendTest, ANameInAnyBytesAndOfAnyLengthSignsInAndRanks) {
    // A full name kept in Latin-1 and longer than the server takes: it signed in at no launch before.
    const std::string raw = "Jos\xE9 M\xFCller-" + std::string(70, 'x');
    std::filesystem::create_directories(folderA_.path() / "account");
    // The player is loaded from a freshly created, empty account folder and given the raw alias,
    // so this is the first sign-in with that name.
    cloud::LocalPlayer player = cloud::LocalPlayer::load(folderA_.path() / "account");
    player.alias = raw;
    auto backend = std::make_shared<cloud::HostedBackend>(address_, player, folderA_.path() / "account");
    const auto user = await<core::Result<cloud::BackendUser>>([&](auto done) { backend->signIn(done); });
    ASSERT_TRUE(user.ok()) << user.error().localizedDescription;

    social::BackendLeaderboard leaderboard(
        backend, [this]() -> WorkoutContext& { return *workouts; }, player, [] { return true; });
    // The totals are sent through authSignIn so the player has a row for the global board to
    // return.
    const auto totals = call(*backend, "authSignIn", leaderboard.authSignInArgument(5, 5, 5, 5, 5));
    ASSERT_TRUE(totals.ok()) << totals.error().localizedDescription;
    const auto page = await<std::optional<social::GlobalLeaderboardModel>>(
        [&](auto done) { leaderboard.fetchGlobalLeaderboard("", social::LeaderboardTimeScope::allTime, 25, done); });
    ASSERT_TRUE(page);
    ASSERT_EQ(page->scores.size(), 1u);
    const std::string replacement = "\xEF\xBF\xBD";
    // Expected: each bad byte becomes the three replacement bytes, and the name is cut to 64
    // characters. That is 12 characters before the x's plus 52 x's, so 18 of the 70 x's are
    // dropped.
    EXPECT_EQ(page->scores[0].displayName, "Jos" + replacement + " M" + replacement + "ller-" + std::string(52, 'x'));
}

TEST_F(HostedBackendTest, AnInviteMakesTwoFolderFriendsOnBothBoards) {
    auto anna = services(folderA_.path());
    auto bert = services(folderB_.path());
    // Both players must be signed in before the invite steps, because the link and the lookups use
    // A's uid.
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { anna.backend->signIn(done); }).ok());
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { bert.backend->signIn(done); }).ok());

    const auto link = await<std::optional<std::string>>(
        [&](auto done) { anna.friends->createInviteLink("invite.plimset.app", done); });
    ASSERT_TRUE(link);
    // The invitation's page is on the backend itself.
    const std::string prefix = address_ + "/invite/" + anna.backend->currentUser()->uid + "/";
    // rfind with position 0 only matches at the start, so this is a starts-with check on the link.
    ASSERT_EQ(link->rfind(prefix, 0), 0u) << *link;
    // The token is whatever follows the uid segment of the link.
    const std::string token = link->substr(prefix.size());

    const auto info = await<core::Result<social::FriendInviteRequest>>(
        [&](auto done) { bert.friends->getInviterInfo(anna.backend->currentUser()->uid, token, done); });
    ASSERT_TRUE(info.ok()) << info.error().localizedDescription;
    // The inviter info carries A's alias as the display name.
    EXPECT_EQ(info->inviterDisplayName, anna.backend->player().alias);

    // An unknown token is "not found"; one's own invite is refused.
    const auto unknown = await<core::Result<social::FriendInviteRequest>>(
        [&](auto done) { bert.friends->getInviterInfo(anna.backend->currentUser()->uid, "nope", done); });
    ASSERT_FALSE(unknown.ok());
    // An unknown token fails with notFound rather than a generic error.
    EXPECT_EQ(unknown.error().code, cloud::notFound);
    EXPECT_FALSE(
        await<bool>([&](auto done) { anna.friends->acceptInvite(anna.backend->currentUser()->uid, token, done); }));

    EXPECT_TRUE(
        await<bool>([&](auto done) { bert.friends->acceptInvite(anna.backend->currentUser()->uid, token, done); }));

    // Friendship must show from both sides: each board's all-time records must be exactly the two
    // uids.
    for (auto* side : {&anna, &bert}) {
        const auto board = await<std::optional<social::FriendLeaderboardModel>>(
            [&](auto done) { side->leaderboard->fetchFriendsLeaderboard(done); });
        ASSERT_TRUE(board);
        std::set<std::string> uids;
        // A record without a uid becomes an empty string here, which would make the set comparison
        // fail.
        for (const auto& record : board->allTime) uids.insert(record.uid.value_or(""));
        EXPECT_EQ(uids, (std::set<std::string>{anna.backend->currentUser()->uid, bert.backend->currentUser()->uid}));
    }

    const auto removed = await<core::Result<void>>(
        [&](auto done) { bert.friends->removeFriend(anna.backend->currentUser()->uid, done); });
    EXPECT_TRUE(removed.ok());
    const auto after = await<std::optional<social::FriendLeaderboardModel>>(
        [&](auto done) { anna.leaderboard->fetchFriendsLeaderboard(done); });
    ASSERT_TRUE(after);
    // After B removes A, A's board keeps one all-time record.
    EXPECT_EQ(after->allTime.size(), 1u);
}

TEST_F(HostedBackendTest, AnUploadedWorkoutIsMarkedRankedAndRestoredIntoAFreshFolder) {
    auto anna = services(folderA_.path());
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { anna.backend->signIn(done); }).ok());
    // The start has a fractional second, so the restored start is later compared through its
    // wire-format string.
    const core::Date start = core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 600.25);
    insert(start, 42);

    anna.leaderboard->syncWorkouts();
    bool saved = false;
    // Polls until the sync marks the stored workout as saved on the server. The flag is read
    // inside run, on the store's context.
    waitFor([&] {
        run([&] { saved = workouts->workouts().front()->isSavedOnServer(); });
        return saved;
    });

    const auto page = await<std::optional<social::GlobalLeaderboardModel>>([&](auto done) {
        anna.leaderboard->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25, done);
    });
    ASSERT_TRUE(page);
    ASSERT_EQ(page->scores.size(), 1u);
    EXPECT_EQ(page->scores[0].pushUps, 42);
    // Global scores are identified by the player id, not the uid.
    EXPECT_EQ(page->scores[0].id, anna.backend->player().playerId);
    // With a single score there is no id to continue the page from.
    EXPECT_FALSE(page->lastId);

    // A fresh data folder signed in as A (its player and secret) with an empty store restores the workout.
    std::filesystem::create_directories(folderC_.path() / "account");
    // Copying the player and the credential is enough for C to sign in as A. The user file is not
    // copied.
    for (const char* name : {"player.json", "credential.json"}) {
        std::filesystem::copy_file(folderA_.path() / "account" / name, folderC_.path() / "account" / name);
    }
    // The store is shared by every client in this fixture, so it is emptied before C restores into
    // it.
    run([&] { workouts->deleteAllWorkouts(); });
    auto restoring = services(folderC_.path());
    auto download = std::make_shared<social::BackendWorkoutServerDownload>(
        restoring.backend, [this]() -> WorkoutContext& { return *workouts; });
    download->download();
    // Waits until the download reports exactly one restored workout.
    waitFor([&] { return download->lastReport().restored == 1; });
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 1u);
        const auto& restored = workouts->workouts().front();
        // Dates are compared as wire strings, so the start must survive the round trip at the wire
        // format's precision.
        EXPECT_EQ(WireDateFormat::string(restored->start()), WireDateFormat::string(start));
        // Restored workouts carry their own type, which is what deleteRestoredWorkouts later
        // relies on in the next test.
        EXPECT_EQ(restored->workoutType(), std::string("serverRestoredBackup"));
        int count = 0;
        // addPushUpCount adds the workout's push-ups into count, which starts at 0.
        workouts->addPushUpCount(*restored, count);
        EXPECT_EQ(count, 42);
    });
}

// A restore adds workouts and removing the restored ones takes them away again: each runs the leaderboard sync, so
// the board shows the store's total without another workout.
TEST_F(HostedBackendTest, TheBoardFollowsARestoreAndTheRemovalOfTheRestoredWorkouts) {
    auto anna = services(folderA_.path());
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { anna.backend->signIn(done); }).ok());
    // The wrapper is installed as the app's account so that syncs requested through AuthManager,
    // rather than the leaderboard calls made here directly, are counted.
    const auto account = std::make_shared<CountingAccount>(anna.account);
    AuthManager::install(account);
    // Clears the installed account on every exit from the test, including a failed ASSERT.
    struct Uninstall {
        ~Uninstall() { AuthManager::install(nullptr); }
    } uninstall;
    PostCounter synced(social::kBackendSyncDidFinish);
    const auto board = [&] {
        const auto page = await<std::optional<social::GlobalLeaderboardModel>>([&](auto done) {
            anna.leaderboard->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::allTime, 25, done);
        });
        // Returns -1 when the page is missing or does not hold exactly one score, so such a case
        // can never match an expected count.
        return page && page->scores.size() == 1 ? page->scores[0].pushUps : -1;
    };
    const auto storeTotal = [&] {
        int total = 0;
        run([&] { total = workouts->totalPushUps(core::Date::now(), PeriodComponent::all); });
        return total;
    };

    // Three workouts backed up; two of them then deleted here (the board is told).
    const double now = core::Date::now().secondsSince2001();
    insert(core::Date::fromSecondsSince2001(now - 900), 10);
    insert(core::Date::fromSecondsSince2001(now - 600.5), 20);
    insert(core::Date::fromSecondsSince2001(now - 300.25), 30);
    // This direct sync bypasses the installed account, so it does not add to account->syncs.
    anna.leaderboard->syncWorkouts();
    // The first finished sync uploads all three workouts, which puts 60 push-ups into the backup.
    waitFor([&] { return synced.count == 1; });
    run([&] {
        const auto list = workouts->workouts();
        workouts->deleteOne(list[1]);
        workouts->deleteOne(list[2]);
    });
    // The deletions are saved before the second sync.
    stack->save();
    anna.leaderboard->syncWorkouts();
    waitFor([&] { return synced.count == 2; });
    // Only one workout is left and the board shows 10, so the kept workout is the 10-push-up one.
    ASSERT_EQ(board(), 10);

    // The restore brings the two back and the board counts them.
    auto download = std::make_shared<social::BackendWorkoutServerDownload>(
        anna.backend, [this]() -> WorkoutContext& { return *workouts; });
    download->download();
    waitFor([&] { return download->lastReport().restored == 2; });
    // Exactly one sync went through the installed account, and it came from the restore.
    ASSERT_EQ(account->syncs.load(), 1) << "the restore asked for no sync";
    waitFor([&] { return synced.count == 3; });
    // The restored 20 and 30 join the kept 10: 10 + 20 + 30 = 60 in the store, and the board
    // agrees after the third sync.
    EXPECT_EQ(storeTotal(), 60);
    EXPECT_EQ(board(), 60);

    // "Remove push-ups from Backup": the board loses them again.
    workouts->deleteRestoredWorkouts();
    // Runs the queued work so the sync request from the removal is made before the count is
    // checked.
    dispatch::drain();
    ASSERT_EQ(account->syncs.load(), 2) << "the removal asked for no sync";
    waitFor([&] { return synced.count == 4; });
    // Removing the restored workouts leaves the original 10.
    EXPECT_EQ(storeTotal(), 10);
    EXPECT_EQ(board(), 10);
}

// An account at the server's limit of workouts, each at its longest: the largest reply the server sends comes
// through the client's reply bound and reads whole.
TEST_F(HostedBackendTest, TheLargestBackupTheServerSendsIsRestoredWhole) {
    auto anna = services(folderA_.path());
    const auto user = await<core::Result<cloud::BackendUser>>([&](auto done) { anna.backend->signIn(done); });
    ASSERT_TRUE(user.ok()) << user.error().localizedDescription;
    // Written straight into the server's database, as years of use would have.
    const long long start = 1'709'677'800'000;
    // The recursive CTE yields i from 0 up to kMaxStoredWorkouts − 1. Each row is A's workout at
    // start + i seconds with 10,000 push-ups. The user's workout_count is set to the same limit so
    // it matches the rows.
    const std::string sql =
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < " +
        std::to_string(cloud::kMaxStoredWorkouts) + ") INSERT INTO workouts (uid, at_ms, push_ups) SELECT '" +
        user->uid + "', " + std::to_string(start) +
        " + i * 1000, 10000 FROM s; UPDATE users SET workout_count = " + std::to_string(cloud::kMaxStoredWorkouts) +
        " WHERE uid = '" + user->uid + "'";
    // The test opens the server's database file directly while the server process is still
    // running.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((serverFolder_.path() / "data" / "backend.sqlite").c_str(), &db), SQLITE_OK);
    // A long busy timeout, 600,000 ms, lets the insert wait for any lock the server holds instead
    // of failing at once.
    sqlite3_busy_timeout(db, 600'000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);

    const auto reply = call(*anna.backend, "userDownloadWorkouts", nullptr);
    ASSERT_TRUE(reply.ok()) << reply.error().localizedDescription;
    ASSERT_TRUE(reply->is_string());
    // The whole reply is the bound: its text and the envelope around it.
    const json whole{{"result", *reply}};
    // The reply wrapped in a {"result": ...} envelope must dump to exactly kMaxReplyBytes. This is
    // the largest reply, and it must still be accepted.
    EXPECT_EQ(whole.dump().size(), cloud::kMaxReplyBytes);
    const auto backup = social::BackupResponse::parse(*reply);
    ASSERT_TRUE(backup.ok()) << backup.error().localizedDescription;
    // Every stored row must be parsed, and none skipped.
    ASSERT_EQ(backup->workouts.size(), cloud::kMaxStoredWorkouts);
    EXPECT_TRUE(backup->skipped.empty());
    // The last row is at start + (kMaxStoredWorkouts − 1) seconds, so this expected date depends
    // on that constant.
    EXPECT_EQ(WireDateFormat::string(backup->workouts.back().date), "2024-03-07T02:16:39.000Z");
    EXPECT_EQ(backup->workouts.back().pushUps, 10'000);
}

TEST_F(HostedBackendTest, ASignInFromTheBoardAfterAFailedLaunchSignInPutsThePlayerOnTheBoard) {
    auto anna = services(folderA_.path());
    // The sign-in below goes through AuthManager, so the app's account is installed first. It is
    // cleared again at the end of this test.
    AuthManager::install(anna.account);
    PostCounter authentication(social::kLocalPlayerAuthenticationDidChange);
    PostCounter synced(social::kBackendSyncDidFinish);
    // The 12 push-ups are stored before any sign-in succeeds. They reach the board only through
    // the sync that follows the second sign-in.
    insert(core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 900), 12);

    // The launch: the server is down.
    stopServer();
    using Outcome = std::pair<std::optional<core::Error>, std::optional<BackendUser>>;
    const auto signIn = [&] {
        return await<Outcome>([&](auto done) {
            AuthManager::signInWithGameCenter(GameCenterAuthResult::success(false),
                                              [done](const auto& error, const auto& user) {
                                                  done({error, user});
                                              });
        });
    };
    const Outcome failed = signIn();
    ASSERT_TRUE(failed.first);
    // With the server stopped, the sign-in fails with the unavailable code.
    EXPECT_EQ(failed.first->code, cloud::unavailable);
    EXPECT_FALSE(failed.second);
    // Even a failed sign-in posts one authentication change.
    EXPECT_EQ(authentication.count, 1);

    // The board's sign-in button, with the server back: signed in, the totals sent, the board told.
    startServerAgain();
    const Outcome signedIn = signIn();
    ASSERT_FALSE(signedIn.first) << signedIn.first->localizedDescription;
    ASSERT_TRUE(signedIn.second);
    // The successful sign-in posts a second authentication change.
    EXPECT_EQ(authentication.count, 2);
    // The sync started by the sign-in must finish before the board is read.
    waitFor([&] { return synced.count >= 1; });

    const auto page = await<std::optional<social::GlobalLeaderboardModel>>([&](auto done) {
        anna.leaderboard->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::today, 25, done);
    });
    ASSERT_TRUE(page);
    ASSERT_EQ(page->scores.size(), 1u);
    // The today board holds exactly the newly signed-in user, with the 12 push-ups.
    EXPECT_EQ(page->scores[0].uid, signedIn.second->uid);
    EXPECT_EQ(page->scores[0].pushUps, 12);
    AuthManager::install(nullptr);
}

TEST_F(HostedBackendTest, PushUpsCountedWhileTheServerIsDownReachItWhenItAnswersAgain) {
    auto anna = services(folderA_.path());
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { anna.backend->signIn(done); }).ok());
    PostCounter synced(social::kBackendSyncDidFinish);

    // A workout ends while the server is down: its sync fails, and has finished.
    stopServer();
    // The workout is stored after the server stops, so its upload cannot succeed yet.
    const core::Date start = core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 300.5);
    insert(start, 30);
    anna.leaderboard->syncWorkouts();
    // The failed sync still posts its finish, which is the first post counted.
    waitFor([&] { return synced.count == 1; });

    // The server is back; the next call that reaches it (the board's reload) brings the sync along.
    startServerAgain();
    const auto first = await<std::optional<social::GlobalLeaderboardModel>>([&](auto done) {
        anna.leaderboard->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::today, 25, done);
    });
    ASSERT_TRUE(first);
    // Reaching the server again brings the pending sync along. Its finish is the second post.
    waitFor([&] { return synced.count == 2; });
    bool saved = false;
    run([&] { saved = workouts->workouts().front()->isSavedOnServer(); });
    EXPECT_TRUE(saved);
    const auto page = await<std::optional<social::GlobalLeaderboardModel>>([&](auto done) {
        anna.leaderboard->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::today, 25, done);
    });
    ASSERT_TRUE(page);
    ASSERT_EQ(page->scores.size(), 1u);
    EXPECT_EQ(page->scores[0].pushUps, 30);

    // Uploaded once: the backup holds the workout one time.
    const auto backup = call(*anna.backend, "userDownloadWorkouts", nullptr);
    ASSERT_TRUE(backup.ok());
    const auto parsed = social::BackupResponse::parse(*backup);
    ASSERT_TRUE(parsed.ok());
    // The workout is in the backup once, so the retry did not upload it twice.
    EXPECT_EQ(parsed->workouts.size(), 1u);
    // The count stays at two after the later board fetch and the download call.
    EXPECT_EQ(synced.count, 2) << "no sync after that";
}

TEST(BackendAddressTest, OnlyHttpsOrLoopbackHttpIsTaken) {
    struct Case {
        const char* address;
        bool taken;
    };
    const std::vector<Case> cases = {{"http://127.0.0.1:8787", true},
                                     {"http://localhost:8787", true},
                                     {"http://[::1]:8787", true},
                                     {"https://backend.example.org", true},
                                     {"http://backend.example.org", false},
                                     {"http://10.0.0.5:8787", false},
                                     {"ftp://127.0.0.1", false},
                                     {"127.0.0.1:8787", false},
                                     {"https://host/?q=1", false},
                                     {"", false}};
    for (const auto& c : cases) EXPECT_EQ(cloud::acceptableBackendAddress(c.address), c.taken) << c.address;

    // The address the app is configured with: none, the data folder's backend.json (a trailing '/' dropped, a
    // plain-http address of another host refused), then the environment over it.
    plimset::test::TemporaryFolder data("plimset-client-config");
    // PLIMSET_HOME points the app's data folder at the temporary folder, where the test writes
    // backend.json.
    plimset::test::ScopedEnvironment home("PLIMSET_HOME", data.path().string().c_str());
    // configure() runs before each read, so every rewrite of backend.json and every change of the
    // environment is picked up.
    const auto configured = [] {
        BackendHelper::configure();
        return social::configuredBackendAddress();
    };
    {
        plimset::test::ScopedEnvironment unset("PLIMSET_BACKEND_URL", nullptr);
        // With no file and no variable, no address is configured.
        EXPECT_FALSE(configured());
        std::ofstream(data.path() / "backend.json") << R"({"address":"http://127.0.0.1:9000/"})";
        // The trailing '/' is dropped from the file's address.
        EXPECT_EQ(configured(), "http://127.0.0.1:9000");
        std::ofstream(data.path() / "backend.json") << R"({"address":"http://example.org"})";
        // Plain http to a host other than loopback is refused, even from the file.
        EXPECT_FALSE(configured());
        std::ofstream(data.path() / "backend.json") << R"(["not", "an", "object"])";
        // A JSON array in place of an object yields no address.
        EXPECT_FALSE(configured());
    }
    plimset::test::ScopedEnvironment set("PLIMSET_BACKEND_URL", "https://plimset.example.org");
    // The environment variable takes precedence over whatever backend.json holds.
    EXPECT_EQ(configured(), "https://plimset.example.org");
    // The stored configuration reports the same address under its "address" key.
    EXPECT_EQ(BackendHelper::configuration().value_or(nlohmann::json())["address"], "https://plimset.example.org");
    BackendHelper::configure();
}

}  // namespace
