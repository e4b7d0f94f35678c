// plimset-backend as the app meets it: a real server process on a loopback port, once over SQLite and once over
// a PostgreSQL cluster of the test's own. The server reads its time from a file the test writes, so sessions,
// invitations and days pass without waiting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "BackendHarness.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::BackendProcess;
using harness::PostgresCluster;
using harness::RawConnection;
using harness::rawExchange;
using harness::Reply;
using harness::TemporaryDirectory;
using nlohmann::json;

// Tuesday 2024-03-05 22:30 UTC: 23:30 in Berlin.
constexpr std::int64_t t0 = 1709677800000;
constexpr std::int64_t hour = 3600 * 1000;
constexpr std::int64_t day = 24 * hour;

// One PostgreSQL cluster for the whole program, started on first use.
PostgresCluster& cluster() {
    static PostgresCluster shared;
    return shared;
}

std::atomic<int> databases{0};

// A server with a database of its own and a clock file.
class Backend {
public:
    explicit Backend(const std::string& engine, std::vector<std::string> extra = {})
        : folder_("plimset-backend-test"), extra_(std::move(extra)) {
        setTime(t0);
        if (engine == "postgres") {
            databaseName_ = "test" + std::to_string(++databases);
            database_ = cluster().createDatabase(databaseName_);
        }
        process_ = start();
    }
    ~Backend() { EXPECT_EQ(process_->stop(), ""); }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    // Stops the server, which says whether its books balance once every call has ended (BackendProcess::stop).
    std::string stop() { return process_->stop(); }
    // Another process on the same database.
    std::unique_ptr<BackendProcess> start() const {
        std::vector<std::string> arguments{"--clock-file",  (folder_.path() / "clock").string(),
                                           "--threads",     "4",
                                           "--access-log",  accessLogPath().string(),
                                           "--server-name", "plimset.test"};
        arguments.insert(arguments.end(), extra_.begin(), extra_.end());
        if (database_.empty()) {
            arguments.insert(arguments.end(), {"--data", (folder_.path() / "data").string()});
        } else {
            arguments.insert(arguments.end(), {"--postgres", database_});
        }
        return std::make_unique<BackendProcess>(arguments);
    }
    void setTime(std::int64_t ms) const { std::ofstream(folder_.path() / "clock") << ms; }
    int port() const { return process_->port(); }
    pid_t pid() const { return process_->pid(); }
    std::filesystem::path accessLogPath() const { return folder_.path() / "access.log"; }
    std::string accessLog() const {
        std::ifstream in(accessLogPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string& databaseName() const { return databaseName_; }
    bool reusable() const { return !database_.empty() && extra_.empty(); }
    // Back to an empty database at t0, with the process started again (the last one stopped at its test's end): a
    // new PostgreSQL database costs most of a second.
    void reset() {
        setTime(t0);
        cluster().execute(databaseName_, "TRUNCATE boards, friendships, invites, workouts, sessions, users");
        process_ = start();
    }

private:
    TemporaryDirectory folder_;
    std::string databaseName_;
    std::string database_;
    std::vector<std::string> extra_;
    std::unique_ptr<BackendProcess> process_;
};

struct User {
    std::string playerId;
    std::string uid;
    std::string token;
    std::string secret;
    std::string name;
};

std::string saveArgument(const json& workouts) { return json{{"workouts", workouts}}.dump(); }

class BackendServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // PostgreSQL's server and database serve every test, emptied before each; SQLite's are made anew.
        static std::shared_ptr<Backend> postgres;
        if (GetParam() == "postgres" && postgres) {
            postgres->reset();
            backend_ = postgres;
        } else {
            backend_ = std::make_shared<Backend>(GetParam());
            if (backend_->reusable()) postgres = backend_;
        }
        client_ = std::make_unique<BackendClient>(backend_->port());
    }
    void TearDown() override { EXPECT_EQ(backend_->stop(), ""); }

    User signUp(const std::string& name) {
        User user;
        user.playerId = "G:" + std::to_string(++players_);
        user.name = name;
        const Reply reply = client_->call(
            "signIn", {{"playerId", user.playerId}, {"teamPlayerId", "T" + user.playerId}, {"displayName", name}});
        EXPECT_EQ(reply.status, 200) << reply.text;
        user.uid = reply.body["result"]["uid"];
        user.token = reply.body["result"]["token"];
        user.secret = reply.body["result"]["secret"];
        return user;
    }

    // A new session for the user, proven by the secret.
    void renew(User& user) {
        const Reply reply = client_->call("signIn", {{"playerId", user.playerId},
                                                     {"teamPlayerId", "T" + user.playerId},
                                                     {"displayName", user.name},
                                                     {"secret", user.secret}});
        ASSERT_EQ(reply.status, 200) << reply.text;
        user.token = reply.body["result"]["token"];
    }

    Reply report(const User& user, std::int64_t lifetime, std::int64_t daily, std::int64_t weekly, std::int64_t monthly,
                 std::int64_t yearly, const std::string& zone = "Europe/Berlin") {
        return client_->call("authSignIn",
                             {{"displayName", user.name},
                              {"lifetimePushUpCount", lifetime},
                              {"gkId", user.playerId},
                              {"dailyPushUpCount", daily},
                              {"weeklyPushUpCount", weekly},
                              {"monthlyPushUpCount", monthly},
                              {"yearlyPushUpCount", yearly},
                              {"teamPlayerId", "T" + user.playerId}},
                             user.token, {{"X-Plimset-Time-Zone", zone}});
    }

    // The reply's JSON text, read.
    static json inner(const Reply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.text;
        if (!reply.body.is_object() || !reply.body["result"].is_string()) return nullptr;
        return json::parse(reply.body["result"].get<std::string>());
    }

    json friends(const User& user) { return inner(client_->call("leaderboardFriends2", nullptr, user.token)); }
    json page(const User& user, const std::string& scope, int size, const std::string& after = "") {
        return inner(client_->call("leaderboardGlobal",
                                   json{{"startAfterId", after}, {"scope", scope}, {"size", size}}.dump(), user.token));
    }
    json backup(const User& user) { return inner(client_->call("userDownloadWorkouts", nullptr, user.token)); }

    static void expectError(const Reply& reply, int status, const char* name) {
        EXPECT_EQ(reply.status, status) << reply.text;
        EXPECT_EQ(reply.body["error"]["status"], name) << reply.text;
        EXPECT_TRUE(reply.body["error"]["message"].is_string()) << reply.text;
    }

    std::shared_ptr<Backend> backend_;
    std::unique_ptr<BackendClient> client_;
    int players_ = 0;
};

TEST_P(BackendServerTest, SignInIssuesASecretOnceAndThenRequiresIt) {
    const User anna = signUp("Anna");
    EXPECT_EQ(anna.secret.size(), 43u);  // 256 bits
    EXPECT_EQ(anna.token.size(), 43u);

    const json again{{"playerId", anna.playerId}, {"teamPlayerId", "T" + anna.playerId}, {"displayName", "Anna B"}};
    expectError(client_->call("signIn", again), 401, "UNAUTHENTICATED");
    auto withSecret = [&](const std::string& secret) {
        json data = again;
        data["secret"] = secret;
        return data;
    };
    expectError(client_->call("signIn", withSecret(anna.token)), 401, "UNAUTHENTICATED");

    const Reply proven = client_->call("signIn", withSecret(anna.secret));
    ASSERT_EQ(proven.status, 200) << proven.text;
    EXPECT_EQ(proven.body["result"]["uid"], anna.uid);
    EXPECT_FALSE(proven.body["result"].contains("secret"));
    EXPECT_NE(proven.body["result"]["token"], anna.token);
    // Both sessions work; the name of the later sign-in is the one others see.
    EXPECT_EQ(friends(anna)["allTime"].begin().key(), "Anna B");

    const json refused[] = {
        json{{"teamPlayerId", ""}, {"displayName", "x"}},
        json{{"playerId", ""}, {"teamPlayerId", ""}, {"displayName", "x"}},
        json{{"playerId", "G:1' OR 1=1 --"}, {"teamPlayerId", ""}, {"displayName", "x"}},
        json{{"playerId", "G:9"}, {"teamPlayerId", ""}, {"displayName", std::string(65, 'x')}},
        json{{"playerId", "G:9"}, {"teamPlayerId", ""}, {"displayName", "x"}, {"secret", 5}},
        json::array(),
    };
    for (const auto& data : refused) expectError(client_->call("signIn", data), 400, "INVALID_ARGUMENT");
}

TEST_P(BackendServerTest, EveryCallableNeedsALiveSessionOfItsOwn) {
    const User anna = signUp("Anna");
    ASSERT_EQ(report(anna, 100, 10, 20, 30, 40).status, 200);
    const std::pair<const char*, json> calls[] = {
        {"authSignIn", nullptr},
        {"userSaveWorkouts", saveArgument(json::array())},
        {"userDownloadWorkouts", nullptr},
        {"leaderboardGlobal", nullptr},
        {"leaderboardFriends2", nullptr},
        {"friendsCreateInviteToken", nullptr},
        {"friendsGetInviterInfo", nullptr},
        {"friendsAcceptInvite", nullptr},
        {"friendsRemove", nullptr},
    };
    // A heavy call without a live session holds its address's next heavy calls for a second of the server's time.
    std::int64_t now = t0;
    for (const auto& [name, data] : calls) {
        backend_->setTime(now += 1000);
        expectError(client_->call(name, data), 401, "UNAUTHENTICATED");
        backend_->setTime(now += 1000);
        expectError(client_->call(name, data, "made-up-token"), 401, "UNAUTHENTICATED");
        backend_->setTime(now += 1000);
        expectError(client_->post(std::string("/") + name, "{}", {{"Authorization", anna.token}}), 401,
                    "UNAUTHENTICATED");
    }
    // A day later the session has expired; signing in again with the secret gives a new one.
    backend_->setTime(t0 + day);
    for (const auto& [name, data] : calls) expectError(client_->call(name, data, anna.token), 401, "UNAUTHENTICATED");
    const Reply renewed = client_->call("signIn", {{"playerId", anna.playerId},
                                                   {"teamPlayerId", "T" + anna.playerId},
                                                   {"displayName", "Anna"},
                                                   {"secret", anna.secret}});
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(friends({anna.playerId, anna.uid, renewed.body["result"]["token"], "", ""})["allTime"]["Anna"]["pushUps"],
              100);
}

TEST_P(BackendServerTest, TotalsAreTheCallersOwnAndRefusalsChangeNothing) {
    const User anna = signUp("Anna");
    const User ben = signUp("Ben");
    ASSERT_EQ(report(anna, 100, 10, 20, 30, 40).status, 200);
    ASSERT_EQ(report(ben, 7, 1, 2, 3, 4).status, 200);

    // Ben's session naming Anna's account is refused and changes neither.
    User benAsAnna = ben;
    benAsAnna.playerId = anna.playerId;
    expectError(client_->call("authSignIn",
                              {{"displayName", "Mallory"},
                               {"lifetimePushUpCount", 999},
                               {"gkId", anna.playerId},
                               {"dailyPushUpCount", 9},
                               {"weeklyPushUpCount", 9},
                               {"monthlyPushUpCount", 9},
                               {"yearlyPushUpCount", 9},
                               {"teamPlayerId", "T" + anna.playerId}},
                              ben.token),
                403, "PERMISSION_DENIED");
    expectError(report(anna, 50, 60, 70, 80, 90), 400, "INVALID_ARGUMENT");    // daily over monthly... ordered wrong
    expectError(report(anna, 100, 10, 20, 30, 400), 400, "INVALID_ARGUMENT");  // yearly over lifetime
    expectError(report(anna, 100, -1, 20, 30, 40), 400, "INVALID_ARGUMENT");
    expectError(report(anna, 100, 10, 20, 30, 40, "Mars/Olympus"), 400, "INVALID_ARGUMENT");
    const json totals{{"displayName", "Anna"},  {"lifetimePushUpCount", 1},
                      {"gkId", anna.playerId},  {"dailyPushUpCount", 1},
                      {"weeklyPushUpCount", 1}, {"monthlyPushUpCount", 1},
                      {"yearlyPushUpCount", 1}, {"teamPlayerId", "T" + anna.playerId}};
    expectError(client_->call("authSignIn", totals, anna.token, {{"X-Plimset-First-Weekday", "8"}}), 400,
                "INVALID_ARGUMENT");
    const json board = friends(anna);
    EXPECT_EQ(board["allTime"].size(), 1u);
    EXPECT_EQ(board["allTime"]["Anna"], (json{{"pushUps", 100}, {"id", anna.playerId}, {"uid", anna.uid}}));
    EXPECT_EQ(board["today"]["Anna"]["pushUps"], 10);
    EXPECT_EQ(friends(ben)["allTime"]["Ben"]["pushUps"], 7);

    // Weekly above yearly is a new year's first week, and accepted.
    EXPECT_EQ(report(anna, 100, 5, 50, 10, 10).status, 200);
}

TEST_P(BackendServerTest, PeriodTotalsCountOnlyInThePeriodOfTheCallersZone) {
    const User berlin = signUp("Berlin");
    User utc = signUp("Utc");
    ASSERT_EQ(report(berlin, 100, 10, 20, 30, 40, "Europe/Berlin").status, 200);
    ASSERT_EQ(report(utc, 100, 10, 20, 30, 40, "UTC").status, 200);
    auto names = [](const json& page) {
        std::set<std::string> out;
        for (const auto& record : page["scores"]) out.insert(record["displayName"]);
        return out;
    };
    EXPECT_EQ(names(page(berlin, "today", 10)), (std::set<std::string>{"Berlin", "Utc"}));
    // 00:30 in Berlin, still 23:30 of the same day in UTC.
    backend_->setTime(t0 + hour);
    EXPECT_EQ(names(page(berlin, "today", 10)), (std::set<std::string>{"Utc"}));
    EXPECT_EQ(names(page(berlin, "week", 10)), (std::set<std::string>{"Berlin", "Utc"}));
    EXPECT_EQ(friends(berlin)["today"]["Berlin"]["pushUps"], 0);
    EXPECT_EQ(friends(berlin)["weekly"]["Berlin"]["pushUps"], 20);
    // Next Monday: the week has passed for both; all time stays.
    backend_->setTime(t0 + 6 * day);
    renew(utc);
    EXPECT_TRUE(page(utc, "week", 10)["scores"].empty());
    EXPECT_EQ(names(page(utc, "month", 10)), (std::set<std::string>{"Berlin", "Utc"}));
    EXPECT_EQ(names(page(utc, "all", 10)), (std::set<std::string>{"Berlin", "Utc"}));
}

TEST_P(BackendServerTest, GlobalBoardPagesByTotalThenUid) {
    std::vector<User> users;
    const int totals[] = {50, 70, 50, 10, 50, 0};
    for (int i = 0; i < 6; ++i) {
        users.push_back(signUp("P" + std::to_string(i)));
        ASSERT_EQ(report(users.back(), totals[i], 0, 0, 0, 0).status, 200);
    }
    std::vector<std::pair<std::int64_t, std::string>> expected;
    for (int i = 0; i < 5; ++i) expected.emplace_back(totals[i], users[static_cast<std::size_t>(i)].uid);
    std::sort(expected.begin(), expected.end(), std::greater<>());  // more first, then the greater uid

    std::vector<std::pair<std::int64_t, std::string>> seen;
    std::string after;
    int pages = 0;
    for (;;) {
        const json reply = page(users[0], "all", 2, after);
        ++pages;
        for (const auto& record : reply["scores"]) {
            ASSERT_TRUE(record["id"].is_string() && record["uid"].is_string()) << record;
            seen.emplace_back(record["pushUps"], record["uid"]);
        }
        if (!reply.contains("lastId")) break;
        after = reply["lastId"];
        ASSERT_LT(pages, 5);
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, expected);  // the user with 0 is not ranked

    const json exact = page(users[0], "all", 5);
    EXPECT_EQ(exact["scores"].size(), 5u);
    EXPECT_FALSE(exact.contains("lastId"));
    const std::string cursor = page(users[0], "all", 2)["lastId"];
    const std::pair<const char*, json> refused[] = {
        {"cursor of another scope", json{{"startAfterId", cursor}, {"scope", "today"}, {"size", 2}}.dump()},
        {"forged cursor", json{{"startAfterId", "' OR 1=1 --"}, {"scope", "all"}, {"size", 2}}.dump()},
        {"size 0", json{{"startAfterId", ""}, {"scope", "all"}, {"size", 0}}.dump()},
        {"unknown scope", json{{"startAfterId", ""}, {"scope", "allTime"}, {"size", 2}}.dump()},
        {"not a text", json{{"startAfterId", ""}, {"scope", "all"}, {"size", 2}}},
    };
    for (const auto& [what, data] : refused) {
        SCOPED_TRACE(what);
        expectError(client_->call("leaderboardGlobal", data, users[0].token), 400, "INVALID_ARGUMENT");
    }
}

TEST_P(BackendServerTest, BackupUpsertsPerInstantEchoesTextsAndRestoresInDateOrder) {
    const User anna = signUp("Anna");
    const User ben = signUp("Ben");
    const json first = json::array({{{"timestamp", "2024-03-09T19:05:42.250+02:00"}, {"pushUps", 12}},
                                    {{"timestamp", "2024-03-08T08:00:00.000Z"}, {"pushUps", 300}},
                                    {{"timestamp", "2024-03-10T08:00:00.999Z"}, {"pushUps", 0}}});
    const Reply saved = client_->call("userSaveWorkouts", saveArgument(first), anna.token);
    ASSERT_EQ(saved.status, 200) << saved.text;
    EXPECT_EQ(saved.body["result"]["workoutsSaved"],
              json::array({"2024-03-09T19:05:42.250+02:00", "2024-03-08T08:00:00.000Z", "2024-03-10T08:00:00.999Z"}));
    // The same instant written another way, with a digit past the millisecond, replaces the count.
    const Reply again = client_->call(
        "userSaveWorkouts", saveArgument({{{"timestamp", "2024-03-09T17:05:42.2507Z"}, {"pushUps", 15}}}), anna.token);
    EXPECT_EQ(again.body["result"]["workoutsSaved"], json::array({"2024-03-09T17:05:42.2507Z"}));

    const json expected = {{"workouts",
                            {{{"date", "2024-03-08T08:00:00.000Z"}, {"pushUps", 300}},
                             {{"date", "2024-03-09T17:05:42.250Z"}, {"pushUps", 15}},
                             {{"date", "2024-03-10T08:00:00.999Z"}, {"pushUps", 0}}}}};
    EXPECT_EQ(backup(anna), expected);
    EXPECT_EQ(backup(ben), (json{{"workouts", json::array()}}));

    // A refused call keeps nothing of itself, not even its good items.
    const std::pair<const char*, json> refused[] = {
        {"over the bound", saveArgument({{{"timestamp", "2024-03-11T08:00:00.000Z"}, {"pushUps", 1}},
                                         {{"timestamp", "2024-03-12T08:00:00.000Z"}, {"pushUps", 10001}}})},
        {"negative", saveArgument({{{"timestamp", "2024-03-11T08:00:00.000Z"}, {"pushUps", -1}}})},
        {"unreadable date", saveArgument({{{"timestamp", "2024-03-11"}, {"pushUps", 1}}})},
        {"an object, not a text", json{{"workouts", json::array()}}},
    };
    for (const auto& [what, data] : refused) {
        SCOPED_TRACE(what);
        expectError(client_->call("userSaveWorkouts", data, anna.token), 400, "INVALID_ARGUMENT");
    }
    EXPECT_EQ(backup(anna), expected);
    expectError(client_->call("userDownloadWorkouts", "x", anna.token), 400, "INVALID_ARGUMENT");
}

TEST_P(BackendServerTest, InvitationsMakeMutualFriendshipsAndRemovalUndoesOnlyTheCallers) {
    const User anna = signUp("Anna");
    const User ben = signUp("Ben");
    const User cleo = signUp("Cleo");
    for (const User* user : {&anna, &ben, &cleo}) ASSERT_EQ(report(*user, 10, 1, 2, 3, 4).status, 200);

    const Reply created = client_->call("friendsCreateInviteToken", nullptr, anna.token);
    ASSERT_EQ(created.status, 200) << created.text;
    EXPECT_EQ(created.body["result"]["inviterUID"], anna.uid);
    const std::string token = created.body["result"]["inviteToken"];
    EXPECT_GE(token.size(), 22u);  // at least 128 bits
    const json invite{{"inviterUID", anna.uid}, {"inviteToken", token}};

    const Reply info = client_->call("friendsGetInviterInfo", invite, ben.token);
    ASSERT_EQ(info.status, 200) << info.text;
    EXPECT_EQ(info.body["result"], (json{{"displayName", "Anna"}, {"inviterUID", anna.uid}, {"inviteToken", token}}));

    // Own, unknown, foreign-bound and malformed invitations.
    expectError(client_->call("friendsGetInviterInfo", invite, anna.token), 400, "INVALID_ARGUMENT");
    expectError(client_->call("friendsAcceptInvite", invite, anna.token), 400, "INVALID_ARGUMENT");
    const json unknown{{"inviterUID", anna.uid}, {"inviteToken", token + "x"}};
    const json foreign{{"inviterUID", cleo.uid}, {"inviteToken", token}};
    for (const json& bad : {unknown, foreign}) {
        expectError(client_->call("friendsGetInviterInfo", bad, ben.token), 404, "NOT_FOUND");
        expectError(client_->call("friendsAcceptInvite", bad, ben.token), 404, "NOT_FOUND");
    }
    expectError(client_->call("friendsAcceptInvite", {{"inviterUID", anna.uid}, {"inviteToken", 5}}, ben.token), 400,
                "INVALID_ARGUMENT");
    EXPECT_EQ(friends(anna)["allTime"].size(), 1u);

    ASSERT_EQ(client_->call("friendsAcceptInvite", invite, ben.token).status, 200);
    ASSERT_EQ(client_->call("friendsAcceptInvite", invite, ben.token).status, 200);   // idempotent
    ASSERT_EQ(client_->call("friendsAcceptInvite", invite, cleo.token).status, 200);  // links are for many
    auto keys = [](const json& period) {
        std::set<std::string> out;
        for (const auto& [name, entry] : period.items()) out.insert(name);
        return out;
    };
    const json annas = friends(anna);
    EXPECT_EQ(keys(annas["allTime"]), (std::set<std::string>{"Anna", "Ben", "Cleo"}));
    EXPECT_EQ(annas["weekly"]["Ben"], (json{{"pushUps", 2}, {"id", ben.playerId}, {"uid", ben.uid}}));
    EXPECT_EQ(keys(friends(ben)["today"]), (std::set<std::string>{"Anna", "Ben"}));

    // Cleo cannot end Anna's friendship with Ben; Ben can, in both directions.
    ASSERT_EQ(client_->call("friendsRemove", {{"friendUID", ben.uid}}, cleo.token).status, 200);
    EXPECT_EQ(keys(friends(ben)["today"]), (std::set<std::string>{"Anna", "Ben"}));
    ASSERT_EQ(client_->call("friendsRemove", {{"friendUID", anna.uid}}, ben.token).status, 200);
    EXPECT_EQ(keys(friends(anna)["allTime"]), (std::set<std::string>{"Anna", "Cleo"}));
    EXPECT_EQ(keys(friends(ben)["allTime"]), (std::set<std::string>{"Ben"}));
    expectError(client_->call("friendsRemove", {{"friendUID", ben.uid}}, ben.token), 400, "INVALID_ARGUMENT");
    expectError(client_->call("friendsRemove", {{"friendUID", "a b"}}, ben.token), 400, "INVALID_ARGUMENT");

    // Seven days later the invitation has expired and reads as unknown.
    backend_->setTime(t0 + 7 * day);
    const Reply fresh = client_->call("signIn", {{"playerId", ben.playerId},
                                                 {"teamPlayerId", "T" + ben.playerId},
                                                 {"displayName", "Ben"},
                                                 {"secret", ben.secret}});
    const std::string later = fresh.body["result"]["token"];
    expectError(client_->call("friendsGetInviterInfo", invite, later), 404, "NOT_FOUND");
    expectError(client_->call("friendsAcceptInvite", invite, later), 404, "NOT_FOUND");
}

TEST_P(BackendServerTest, NamesAreCleanedMadeUniqueAndStoredAsTheyAre) {
    const std::string injection = "Robert'); DROP TABLE users;--";
    const User anna = signUp(injection);
    const User sam1 = signUp("Sam");
    const User sam2 = signUp("Sam");
    const User sam3 = signUp("\xE2\x80\xAESam\n");  // an override and a line feed around the same name
    const User markup = signUp("<b>Sam</b> (2)");
    const std::string token =
        client_->call("friendsCreateInviteToken", nullptr, anna.token).body["result"]["inviteToken"];
    for (const User* user : {&sam1, &sam2, &sam3, &markup}) {
        ASSERT_EQ(client_->call("friendsAcceptInvite", {{"inviterUID", anna.uid}, {"inviteToken", token}}, user->token)
                      .status,
                  200);
    }
    const json board = friends(anna)["allTime"];
    ASSERT_EQ(board.size(), 5u);
    EXPECT_EQ(board[injection]["uid"], anna.uid);
    EXPECT_TRUE(board.contains("<b>Sam</b> (2)"));
    std::set<std::string> samUids;
    for (const char* name : {"Sam", "Sam (2)", "Sam (3)"}) {
        ASSERT_TRUE(board.contains(name)) << board;
        samUids.insert(board[name]["uid"]);
    }
    EXPECT_EQ(samUids, (std::set<std::string>{sam1.uid, sam2.uid, sam3.uid}));

    const User after = signUp("After");  // the users table is still there
    EXPECT_FALSE(after.uid.empty());
    for (const std::string& name : {std::string(65, 'x'), std::string(5000, 'x')}) {
        expectError(client_->call("signIn", {{"playerId", "G:x"}, {"teamPlayerId", ""}, {"displayName", name}}), 400,
                    "INVALID_ARGUMENT");
        expectError(report({anna.playerId, anna.uid, anna.token, "", name}, 1, 0, 0, 0, 0), 400, "INVALID_ARGUMENT");
    }
    // Bytes that are not UTF-8 never reach the database.
    const std::string raw =
        std::string(R"({"data":{"playerId":"G:x","teamPlayerId":"","displayName":")") + "\xFF\xFE" + R"("}})";
    expectError(client_->post("/signIn", raw, {}), 400, "INVALID_ARGUMENT");
    EXPECT_EQ(friends(anna)["allTime"].size(), 5u);
}

TEST_P(BackendServerTest, MalformedRequestsGetTheErrorShape) {
    const User anna = signUp("Anna");
    const std::map<std::string, std::string> auth{{"Authorization", "Bearer " + anna.token}};
    std::string huge = json{{"data", std::string(300 * 1024, 'x')}}.dump();
    expectError(client_->post("/authSignIn", huge, auth), 413, "INVALID_ARGUMENT");
    expectError(client_->post("/authSignIn", "not json", auth), 400, "INVALID_ARGUMENT");
    expectError(client_->post("/authSignIn", "[1]", auth), 400, "INVALID_ARGUMENT");
    expectError(client_->post("/authSignIn", std::string(5000, '[') + std::string(5000, ']'), auth), 400,
                "INVALID_ARGUMENT");
    expectError(client_->post("/noSuchFunction", "{}", auth), 404, "NOT_FOUND");
    expectError(client_->post("/../etc/passwd", "{}", auth), 404, "NOT_FOUND");
    expectError(client_->call("leaderboardFriends2", "surprise", anna.token), 400, "INVALID_ARGUMENT");
    // The server still answers after all of it.
    EXPECT_EQ(friends(anna)["allTime"]["Anna"]["pushUps"], 0);
}

// A request written out by hand: Host 127.0.0.1:PORT and a JSON body unless `headers` says otherwise (an empty
// value leaves the header out).
std::string handWritten(const std::string& method, const std::string& path, int port, const std::string& body = "{}",
                        std::map<std::string, std::string> headers = {}, const std::string& version = "HTTP/1.1") {
    headers.emplace("Host", "127.0.0.1:" + std::to_string(port));
    if (method == "POST") headers.emplace("Content-Type", "application/json");
    std::string out = method + " " + path + " " + version + "\r\n";
    for (const auto& [name, value] : headers) {
        if (!value.empty()) out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

int statusOf(const std::string& reply) {
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

TEST_P(BackendServerTest, OversizedAndFloodedRequestsAreRefusedWithoutBeingHeld) {
    const std::string head = "POST /signIn HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend_->port()) +
                             "\r\nContent-Type: application/json\r\n";
    const std::string mebibyte = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::function<void(RawConnection&)> send;
        int status;
    };
    const Case cases[] = {
        {"a chunked body of 300 MiB",
         [&](RawConnection& connection) {
             bool open = connection.send(head + "Transfer-Encoding: chunked\r\n\r\n");
             for (int i = 0; i < 300 && open; ++i) open = connection.send(mebibyte);
             if (open) connection.send("0\r\n\r\n");
         },
         0},  // closed unanswered the moment it passes the limit: the library takes no reply in mid-body
        {"a body announced over the limit",
         [&](RawConnection& connection) { connection.send(head + "Content-Length: 314572800\r\n\r\n{"); }, 413},
        {"10,000 header lines",
         [&](RawConnection& connection) {
             std::string flood = head;
             for (int i = 0; i < 10000; ++i) flood += "X-Flood-" + std::to_string(i) + ": x\r\n";
             connection.send(flood + "Content-Length: 2\r\n\r\n{}");
         },
         431},
    };
    for (const auto& [what, send, status] : cases) {
        SCOPED_TRACE(what);
        const long before = harness::residentKiB(backend_->pid());
        RawConnection connection(backend_->port());
        send(connection);
        const std::string reply = connection.receive(10000);
        EXPECT_EQ(statusOf(reply), status) << reply.substr(0, 200);
        if (status == 413) {
            EXPECT_EQ(json::parse(bodyOf(reply), nullptr, false)["error"]["status"], "INVALID_ARGUMENT") << reply;
        }
        EXPECT_TRUE(connection.closedWithin(5000));
        const long grown = harness::residentKiB(backend_->pid()) - before;
        EXPECT_LT(grown, 16 * 1024) << "KiB";
    }
    // The server serves on.
    EXPECT_FALSE(signUp("Anna").token.empty());
}

TEST_P(BackendServerTest, RequestsFromElsewhereAreRefusedAndChangeNothing) {
    const int port = backend_->port();
    const std::string own = std::to_string(port);
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
        int status;
        std::string version = "HTTP/1.1";
    };
    const Case cases[] = {
        {"the address and port", {{"Host", "127.0.0.1:" + own}}, 200},
        {"localhost on loopback", {{"Host", "LocalHost:" + own}}, 200},
        {"a --server-name, any port", {{"Host", "PLIMSET.test.:443"}}, 200},
        {"JSON with a charset", {{"Content-Type", "Application/JSON; charset=utf-8"}}, 200},
        {"a foreign Host", {{"Host", "attacker.example"}}, 403},
        {"a foreign Host on our port", {{"Host", "attacker.example:" + own}}, 403},
        {"our address on another port", {{"Host", "127.0.0.1:1"}}, 403},
        {"a name that only begins like ours", {{"Host", "plimset.test.attacker.example"}}, 403},
        {"no Host at all", {{"Host", ""}}, 403, "HTTP/1.0"},
        {"a cross-site text/plain POST", {{"Content-Type", "text/plain"}}, 400},
        {"a form POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, 400},
        {"no Content-Type", {{"Content-Type", ""}}, 400},
    };
    int player = 0;
    for (const auto& [what, headers, status, version] : cases) {
        SCOPED_TRACE(what);
        const std::string playerId = "G:elsewhere" + std::to_string(++player);
        const std::string body =
            json{{"data", {{"playerId", playerId}, {"teamPlayerId", ""}, {"displayName", "X"}}}}.dump();
        const std::string reply = rawExchange(port, handWritten("POST", "/signIn", port, body, headers, version));
        ASSERT_EQ(statusOf(reply), status) << reply;
        if (status == 200) continue;
        EXPECT_TRUE(json::parse(bodyOf(reply), nullptr, false)["error"]["status"].is_string()) << reply;
        // The refused call registered nothing: the player's first real sign-in is the one that gets a secret.
        const Reply first =
            client_->call("signIn", {{"playerId", playerId}, {"teamPlayerId", ""}, {"displayName", "X"}});
        EXPECT_TRUE(first.body["result"].contains("secret")) << first.text;
    }
    EXPECT_EQ(statusOf(rawExchange(port, handWritten("GET", "/healthz", port, "", {{"Host", "attacker.example"}}))),
              403);
}

TEST_P(BackendServerTest, InvitationPageNamesTheInviterAndOpensTheApp) {
    const User anna = signUp("<script>alert(\"x\")</script> & Zo\xC3\xAB \xF0\x9F\x92\xAA");
    const Reply created = client_->call("friendsCreateInviteToken", nullptr, anna.token);
    ASSERT_EQ(created.status, 200) << created.text;
    const std::string token = created.body["result"]["inviteToken"];
    const int port = backend_->port();
    auto get = [&](const std::string& path) { return rawExchange(port, handWritten("GET", path, port, "")); };

    const std::string page = get("/invite/" + anna.uid + "/" + token);
    ASSERT_EQ(statusOf(page), 200) << page;
    for (const char* header : {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
                               "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'",
                               "X-Content-Type-Options: nosniff"}) {
        EXPECT_NE(page.find(header), std::string::npos) << header;
    }
    const std::string body = bodyOf(page);
    EXPECT_NE(body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Zo\xC3\xAB \xF0\x9F\x92\xAA"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("<script"), std::string::npos);
    EXPECT_NE(body.find("href=\"plimset://invite/" + anna.uid + "/" + token + "\""), std::string::npos) << body;

    const std::pair<const char*, std::string> unknown[] = {
        {"another token", "/invite/" + anna.uid + "/" + token + "x"},
        {"another inviter", "/invite/" + signUp("Ben").uid + "/" + token},
        {"no token", "/invite/" + anna.uid},
        {"characters outside the token's", "/invite/" + anna.uid + "/" + token + "%27"},
    };
    for (const auto& [what, path] : unknown) {
        SCOPED_TRACE(what);
        const std::string reply = get(path);
        EXPECT_EQ(statusOf(reply), 404) << reply;
        EXPECT_NE(reply.find("unknown or has expired"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("plimset://"), std::string::npos);
    }
    backend_->setTime(t0 + 7 * day);
    EXPECT_EQ(statusOf(get("/invite/" + anna.uid + "/" + token)), 404);
}

TEST_P(BackendServerTest, AccessLogHasALinePerRequestAndNoSecrets) {
    const User anna = signUp("Anna");
    const Reply created = client_->call("friendsCreateInviteToken", nullptr, anna.token);
    const std::string token = created.body["result"]["inviteToken"];
    const int port = backend_->port();
    rawExchange(port, handWritten("GET", "/invite/" + anna.uid + "/" + token, port, ""));
    rawExchange(port, handWritten("GET", "/" + token + "/" + anna.secret + "?token=" + anna.token, port, ""));
    const Reply friendsReply = client_->call("leaderboardFriends2", nullptr, anna.token);

    const std::string log = backend_->accessLog();
    for (const std::string& secret : {anna.token, anna.secret, token}) {
        EXPECT_EQ(log.find(secret.substr(0, 16)), std::string::npos) << log;
    }
    const std::string expected[] = {
        "2024-03-05T22:30:00.000Z POST /signIn 200 ",
        "2024-03-05T22:30:00.000Z POST /friendsCreateInviteToken 200 ",
        "2024-03-05T22:30:00.000Z GET /invite/-/- 200 ",
        "2024-03-05T22:30:00.000Z POST /leaderboardFriends2 200 ",
        " 404 ",
    };
    for (const auto& part : expected) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    // Every line: time, method, path, status, milliseconds, bytes; the bytes are the reply's.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, method, path, status, milliseconds, bytes, more;
        fields >> time >> method >> path >> status >> milliseconds >> bytes;
        EXPECT_FALSE(fields >> more) << line;
        EXPECT_EQ(time.size(), 24u) << line;
        EXPECT_TRUE(milliseconds.ends_with("ms") && bytes.ends_with("B")) << line;
        EXPECT_LT(path.size(), 80u) << line;
    }
    EXPECT_NE(log.find("/leaderboardFriends2 200 "), std::string::npos);
    EXPECT_NE(log.find("ms " + std::to_string(friendsReply.text.size()) + "B\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, BackendServerTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(BackendTwoProcesses, AnInvitationMadeThroughOneIsAcceptedThroughTheOther) {
    for (const std::string engine : {"postgres", "sqlite"}) {
        SCOPED_TRACE(engine);
        Backend backend(engine);
        const auto second = backend.start();
        BackendClient one(backend.port());
        BackendClient two(second->port());
        auto signIn = [](BackendClient& client, const std::string& player) {
            return client.call("signIn", {{"playerId", player}, {"teamPlayerId", ""}, {"displayName", player}})
                .body["result"];
        };
        const json anna = signIn(one, "Anna");
        const json ben = signIn(two, "Ben");
        const json invite = one.call("friendsCreateInviteToken", nullptr, anna["token"]).body["result"];
        ASSERT_TRUE(invite.contains("inviteToken"));
        EXPECT_EQ(two.call("friendsGetInviterInfo", invite, ben["token"]).body["result"]["displayName"], "Anna");
        ASSERT_EQ(two.call("friendsAcceptInvite", invite, ben["token"]).status, 200);
        // Sessions too live in the database: Anna's token made by one is good at the other.
        for (BackendClient* client : {&one, &two}) {
            const json board = json::parse(
                client->call("leaderboardFriends2", nullptr, anna["token"]).body["result"].get<std::string>());
            EXPECT_TRUE(board["allTime"].contains("Ben")) << board;
        }
        // A third process, started on the database the others made, finds the schema and the players.
        const auto third = backend.start();
        BackendClient three(third->port());
        const Reply again = three.call(
            "signIn",
            {{"playerId", "Anna"}, {"teamPlayerId", ""}, {"displayName", "Anna"}, {"secret", anna["secret"]}});
        EXPECT_EQ(again.status, 200) << again.text;
        EXPECT_EQ(again.body["result"]["uid"], anna["uid"]);
        EXPECT_EQ(third->stop(), "");
        EXPECT_EQ(second->stop(), "");
    }
}

TEST(BackendTls, ServesHttpsWithTheGivenCertificate) {
    TemporaryDirectory folder("plimset-backend-tls");
    const std::string cert = (folder.path() / "cert.pem").string(), key = (folder.path() / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    BackendProcess server({"--data", (folder.path() / "data").string(), "--tls-cert", cert, "--tls-key", key});
    EXPECT_NE(server.banner().find("https://"), std::string::npos) << server.banner();
    BackendClient secure(server.port(), "127.0.0.1", cert);
    const Reply reply = secure.call("signIn", {{"playerId", "G:1"}, {"teamPlayerId", ""}, {"displayName", "Anna"}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    EXPECT_THROW(BackendClient(server.port()).call("signIn", nullptr), std::runtime_error);  // no plain HTTP
    EXPECT_EQ(server.stop(), "");

    const auto refused = harness::runBackendToEnd({"--listen", "0.0.0.0", "--port", "0"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errorOutput.find("refusing to serve plain HTTP"), std::string::npos) << refused.errorOutput;

    // A password file that cannot be read stops the start, before any connection is tried.
    const auto unreadable = harness::runBackendToEnd({"--port", "0", "--postgres", "host=/nonexistent dbname=x",
                                                      "--postgres-password-file", (folder.path() / "none").string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.errorOutput.find("cannot read"), std::string::npos) << unreadable.errorOutput;
}

// A client that sends a byte now and then is cut off at the whole-request deadline (1 s here), however steadily it
// sends; the test paces its bytes by waiting for the server's close. Sent whole, each request would take over ten
// seconds: a close before its last byte is the deadline's, and no close comes before the deadline. The server
// starts the connection's time once it has taken it, after the test's own start (taken before it connects) on
// the same monotonic clock: a slow machine only makes the close come later, so the lower bound cannot fail but
// on a deadline that ends early.
TEST(BackendDeadline, ASlowClientIsCutOffAtTheDeadline) {
    Backend backend("sqlite", {"--request-deadline", "1"});
    const std::string port = std::to_string(backend.port());
    const std::pair<const char*, std::string> cases[] = {
        {"headers a byte at a time",
         "POST /signIn HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Slow: aaaaaaaaaaaaaaaaaaa"},
        {"a body a byte at a time", "POST /signIn HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                        "\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n" +
                                        std::string(40, ' ')},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        RawConnection connection(backend.port());
        bool closed = false;
        for (std::size_t i = 0; i < bytes.size() && !closed; ++i) {
            connection.send(bytes.substr(i, 1));
            closed = connection.closedWithin(200);
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(closed);
        EXPECT_GE(elapsed, 900);
        std::printf("[deadline] %s: closed after %lld ms\n", what, static_cast<long long>(elapsed));
    }
    // A client that sends its request whole is served.
    EXPECT_EQ(BackendClient(backend.port()).call("leaderboardFriends2", nullptr).status, 401);
}

// One address holds at most its cap of connections; the next is closed at once, and a place frees when one ends.
TEST(BackendConnectionCap, AnAddressHoldsAtMostItsCap) {
    Backend backend("sqlite", {"--connections-per-address", "3"});
    // Each held connection is answered once and kept open, so the server has taken all three before the fourth
    // comes: its pollers accept side by side, and otherwise the fourth could be counted before the third.
    const std::string keptAlive =
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend.port()) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(backend.port()));
        ASSERT_TRUE(held.back()->send(keptAlive));
        ASSERT_EQ(statusOf(held.back()->receiveReply(30'000)), 200) << "connection " << i;
    }
    RawConnection fourth(backend.port());
    // Closed without waiting for a request: well before the 20 s request deadline would close it.
    EXPECT_TRUE(fourth.closedWithin(10'000));
    // The server counts the place free once it has seen the close, which a loaded machine may take a while to
    // show: each try waits for the server's answer, and the tries go on for at most ten seconds.
    held.pop_back();
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status != 200 && std::chrono::steady_clock::now() < deadline)
        status = statusOf(rawExchange(backend.port(), handWritten("GET", "/healthz", backend.port(), "")));
    EXPECT_EQ(status, 200);
}

// 500 idle keep-alive connections and 64 that call without pause hold no worker from 50 other callers. The idle
// connections' deadline is an hour here, longer than the test runs: a call that had to wait for a worker held by
// one of them would get no answer at all, and is ended by its client's guard of two minutes (a guard against a
// call that never comes back, not a bound on its time). Each of the 50 must be answered; their times, which are
// the machine's, are printed, and bench_backend's BM_ConcurrentClients measures them beside idle and slow
// connections against the same clients alone.
TEST(BackendLoad, IdleAndBusyConnectionsDelayNoCall) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        Backend backend(engine, {"--threads", "64", "--request-deadline", "3600"});
        BackendClient setup(backend.port());
        const std::string token =
            setup.call("signIn", {{"playerId", "G:1"}, {"teamPlayerId", ""}, {"displayName", "Anna"}})
                .body["result"]["token"];
        std::vector<std::unique_ptr<BackendClient>> idle;
        for (int i = 0; i < 500; ++i) {
            idle.push_back(std::make_unique<BackendClient>(backend.port()));
            ASSERT_EQ(idle.back()->call("leaderboardFriends2", nullptr, token).status, 200);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> busyCalls{0};
        std::vector<std::thread> busy;
        for (int i = 0; i < 64; ++i) {
            busy.emplace_back([&] {
                BackendClient client(backend.port());
                while (!stop) {
                    client.call("leaderboardFriends2", nullptr, token);
                    ++busyCalls;
                }
            });
        }
        const auto busyGuard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (busyCalls < 200 && std::chrono::steady_clock::now() < busyGuard) std::this_thread::yield();
        EXPECT_GE(busyCalls, 200) << "the busy callers never got going";
        std::vector<long> latencies(50, -1);
        std::vector<std::thread> callers;
        for (std::size_t i = 0; i < latencies.size(); ++i) {
            callers.emplace_back([&, i] {
                BackendClient client(backend.port());
                client.setTimeout(std::chrono::minutes(2));
                const auto start = std::chrono::steady_clock::now();
                const Reply reply = client.call(
                    "leaderboardGlobal", json{{"startAfterId", ""}, {"scope", "all"}, {"size", 25}}.dump(), token);
                if (reply.status == 200) {
                    latencies[i] =
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
                }
            });
        }
        for (auto& caller : callers) caller.join();
        stop = true;
        for (auto& thread : busy) thread.join();
        for (const long latency : latencies) EXPECT_GE(latency, 0);  // answered 200
        std::vector<long> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        std::printf("[load] %s: 50 calls beside 500 idle and 64 busy connections, median %ld ms, slowest %ld ms\n",
                    engine.c_str(), sorted[sorted.size() / 2], sorted.back());
    }
}

// Sign-in and the invitation calls and page count per address: past the limit code 8, HTTP 429, and the seconds
// to wait; the window moves with the server's clock.
TEST(BackendRateLimit, CostlyCallsAreLimitedPerAddressUntilTheWindowPasses) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        Backend backend(engine, {"--sign-in-limit", "3", "--invite-limit", "2", "--rate-window", "60"});
        BackendClient client(backend.port());
        int players = 0;
        auto signIn = [&] {
            ++players;
            return client.call(
                "signIn", {{"playerId", "G:" + std::to_string(players)}, {"teamPlayerId", ""}, {"displayName", "P"}});
        };
        auto expectLimited = [](const Reply& reply, const char* wait) {
            EXPECT_EQ(reply.status, 429) << reply.text;
            EXPECT_EQ(reply.body["error"]["status"], "RESOURCE_EXHAUSTED") << reply.text;
            EXPECT_EQ(reply.headers.count("Retry-After") ? reply.headers.at("Retry-After") : "", wait);
        };
        const std::string token = signIn().body["result"]["token"];
        ASSERT_EQ(signIn().status, 200);
        ASSERT_EQ(signIn().status, 200);
        expectLimited(signIn(), "60");
        backend.setTime(t0 + 30 * 1000);
        expectLimited(signIn(), "30");
        // Calls that cost little are not counted.
        EXPECT_EQ(client.call("leaderboardFriends2", nullptr, token).status, 200);
        backend.setTime(t0 + 60 * 1000);
        EXPECT_EQ(signIn().status, 200);

        // Creating, accepting and viewing invitations share one count.
        const json invite = client.call("friendsCreateInviteToken", nullptr, token).body["result"];
        ASSERT_TRUE(invite.contains("inviteToken")) << invite;
        const std::string page =
            "/invite/" + invite["inviterUID"].get<std::string>() + "/" + invite["inviteToken"].get<std::string>();
        EXPECT_EQ(statusOf(rawExchange(backend.port(), handWritten("GET", page, backend.port(), ""))), 200);
        expectLimited(client.call("friendsAcceptInvite", invite, token), "60");
        const std::string refusedPage = rawExchange(backend.port(), handWritten("GET", page, backend.port(), ""));
        EXPECT_EQ(statusOf(refusedPage), 429);
        EXPECT_NE(refusedPage.find("Retry-After: 60"), std::string::npos) << refusedPage;
        backend.setTime(t0 + 120 * 1000);
        EXPECT_EQ(client.call("friendsCreateInviteToken", nullptr, token).status, 200);
    }
}

// 300 addresses of 127.0.0.0/8, each asking once with a body the call refuses (counted before it is read), fill
// a sign-in limit that remembers 64: an address never seen still signs in, and one that kept asking through the
// flood is still held at its limit.
TEST(BackendRateLimit, AFloodOfNewAddressesLeavesAFreshOneItsSignIn) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        Backend backend(engine, {"--sign-in-limit", "2", "--rate-addresses", "64"});
        const int port = backend.port();
        const std::string empty = handWritten("POST", "/signIn", port, "{}");
        auto from = [&](const std::string& address) {
            RawConnection connection(port, address);
            connection.send(empty);
            return statusOf(connection.receive(10'000));
        };
        const std::string kept = "127.3.0.1";
        ASSERT_EQ(from(kept), 400);
        ASSERT_EQ(from(kept), 400);
        for (int i = 0; i < 300; ++i) {
            const std::string address = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
            ASSERT_EQ(from(address), 400) << address;
            if (i % 20 == 0) {
                ASSERT_EQ(from(kept), 429) << "during the flood, after " << i;
            }
        }
        EXPECT_EQ(from("127.2.0.1"), 400);  // read and refused for its body, not for its address
        const Reply fresh =
            BackendClient(port).call("signIn", {{"playerId", "G:fresh"}, {"teamPlayerId", ""}, {"displayName", "F"}});
        EXPECT_EQ(fresh.status, 200) << fresh.text;
        EXPECT_TRUE(fresh.body["result"].contains("secret")) << fresh.text;
        EXPECT_EQ(from(kept), 429);
    }
}

// Viewing an invitation in the app counts with creating and accepting them and the page itself; the page a
// browser gets past the limit carries the invitation page's headers.
TEST(BackendRateLimit, ViewingAnInvitationCountsLikeItsPage) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        Backend backend(engine, {"--invite-limit", "3"});
        const int port = backend.port();
        BackendClient client(port);
        auto signIn = [&](const std::string& player) {
            return client.call("signIn", {{"playerId", player}, {"teamPlayerId", ""}, {"displayName", player}})
                .body["result"]["token"]
                .get<std::string>();
        };
        const std::string anna = signIn("G:anna");
        const std::string ben = signIn("G:ben");
        const json invite = client.call("friendsCreateInviteToken", nullptr, anna).body["result"];
        ASSERT_TRUE(invite.contains("inviteToken")) << invite;
        const Reply viewed = client.call("friendsGetInviterInfo", invite, ben);
        EXPECT_EQ(viewed.status, 200) << viewed.text;
        const std::string path =
            "/invite/" + invite["inviterUID"].get<std::string>() + "/" + invite["inviteToken"].get<std::string>();
        EXPECT_EQ(statusOf(rawExchange(port, handWritten("GET", path, port, ""))), 200);

        const Reply guessed = client.call("friendsGetInviterInfo", invite, ben);
        EXPECT_EQ(guessed.status, 429) << guessed.text;
        EXPECT_EQ(guessed.body["error"]["status"], "RESOURCE_EXHAUSTED") << guessed.text;
        const std::string page = rawExchange(port, handWritten("GET", path, port, ""));
        EXPECT_EQ(statusOf(page), 429) << page;
        for (const char* header :
             {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
              "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'",
              "X-Content-Type-Options: nosniff", "Retry-After: 600"}) {
            EXPECT_NE(page.find(header), std::string::npos) << header << "\n" << page;
        }
    }
}

// /healthz answers 200 while the database answers and 503 once it is gone.
TEST(BackendHealth, HealthFollowsTheDatabase) {
    auto health = [](const Backend& backend) {
        const std::string reply = rawExchange(backend.port(), handWritten("GET", "/healthz", backend.port(), ""));
        return std::pair(statusOf(reply), bodyOf(reply));
    };
    const Backend sqlite("sqlite");
    EXPECT_EQ(health(sqlite), std::pair(200, std::string(R"({"status":"ok"})")));
    const Backend postgres("postgres", {"--threads", "2"});
    EXPECT_EQ(health(postgres), std::pair(200, std::string(R"({"status":"ok"})")));
    cluster().execute("postgres", "DROP DATABASE " + postgres.databaseName() + " WITH (FORCE)");
    EXPECT_EQ(health(postgres), std::pair(503, std::string(R"({"status":"unavailable"})")));
    // The process lives on and answers again for what it can.
    EXPECT_EQ(statusOf(rawExchange(postgres.port(), handWritten("POST", "/noSuchFunction", postgres.port()))), 404);
}

// The send buffer the kernel keeps for the established IPv4 TCP socket from `localPort` to `remotePort`, read
// through the kernel's socket diagnostics (as ss(8) reads it); -1 when there is no such socket.
long sendBufferOf(int localPort, int remotePort) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_ESTABLISHED;
    message.request.idiag_ext = 1u << (INET_DIAG_SKMEMINFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long found = -1;
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(fd);
        return -1;
    }
    // Netlink's records are aligned to 4 bytes.
    auto aligned = [](std::size_t size) { return (size + 3) & ~std::size_t{3}; };
    std::vector<char> buffer(64 * 1024);
    for (bool done = false; !done;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got);) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + at, sizeof header);
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > static_cast<std::size_t>(got)) break;
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            inet_diag_msg entry{};
            const std::size_t data = at + aligned(sizeof header);
            std::memcpy(&entry, buffer.data() + data, sizeof entry);
            if (ntohs(entry.id.idiag_sport) == localPort && ntohs(entry.id.idiag_dport) == remotePort) {
                for (std::size_t attribute = data + aligned(sizeof entry);
                     attribute + sizeof(rtattr) <= at + header.nlmsg_len;) {
                    rtattr record{};
                    std::memcpy(&record, buffer.data() + attribute, sizeof record);
                    if (record.rta_len < sizeof record) break;
                    if (record.rta_type == INET_DIAG_SKMEMINFO &&
                        record.rta_len >= aligned(sizeof record) + (SK_MEMINFO_SNDBUF + 1) * sizeof(std::uint32_t)) {
                        std::uint32_t sendBuffer = 0;
                        std::memcpy(&sendBuffer,
                                    buffer.data() + attribute + aligned(sizeof record) +
                                        SK_MEMINFO_SNDBUF * sizeof(std::uint32_t),
                                    sizeof sendBuffer);
                        found = sendBuffer;
                    }
                    attribute += aligned(record.rta_len);
                }
            }
            at += aligned(header.nlmsg_len);
        }
    }
    close(fd);
    return found;
}

// A client that stops reading a download leaves in the kernel what the server's socket buffers for it, and the
// kernel grows that buffer with the connection's pace (to megabytes on loopback). Once a reply is streamed, its
// socket's send buffer is fixed at 128 KiB, of which the kernel keeps twice for its own records.
TEST(BackendDownloadBuffer, AStreamedReplyHasABoundedSendBuffer) {
    const Backend backend("sqlite");
    BackendClient client(backend.port());
    const std::string token = client.call("signIn", {{"playerId", "G:1"}, {"teamPlayerId", ""}, {"displayName", "A"}})
                                  .body["result"]["token"];
    // More than a page of 1,000 workouts, so the reply is streamed.
    for (const int count : {1000, 1}) {
        json workouts = json::array();
        for (int i = 0; i < count; ++i) {
            const int minute = static_cast<int>(workouts.size()) + (count == 1 ? 1000 : 0);
            char date[40];
            std::snprintf(date, sizeof date, "2024-01-01T%02d:%02d:00.000Z", minute / 60, minute % 60);
            workouts.push_back({{"timestamp", date}, {"pushUps", 10}});
        }
        ASSERT_EQ(client.call("userSaveWorkouts", saveArgument(workouts), token).status, 200);
    }
    RawConnection download(backend.port());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(download.descriptor(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    // Kept alive, so that the server's socket is still there once the reply has gone.
    const std::string body = R"({"data":null})";
    ASSERT_TRUE(download.send(
        "POST /userDownloadWorkouts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend.port()) +
        "\r\nAuthorization: Bearer " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    // The reply has begun once its head has come.
    std::string head;
    char piece[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{download.descriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "no reply came";
        const ssize_t got = recv(download.descriptor(), piece, sizeof piece, 0);
        ASSERT_GT(got, 0) << head;
        head.append(piece, static_cast<std::size_t>(got));
    }
    ASSERT_EQ(statusOf(head), 200) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    EXPECT_EQ(sendBufferOf(backend.port(), ntohs(local.sin_port)), 2 * 128 * 1024);
}

}  // namespace
}  // namespace backend
