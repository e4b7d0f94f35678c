// plimset-backend as the app meets it: a real server process on a loopback port, once over SQLite and once over
// a PostgreSQL cluster of the test's own. The server reads its time from a file the test writes, so sessions,
// invitations and days pass without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>

#include "BackendHarness.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::BackendProcess;
using harness::PostgresCluster;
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
    explicit Backend(const std::string& engine) : folder_("plimset-backend-test") {
        setTime(t0);
        if (engine == "postgres") {
            databaseName_ = "test" + std::to_string(++databases);
            database_ = cluster().createDatabase(databaseName_);
        }
        process_ = start();
    }
    // Another process on the same database.
    std::unique_ptr<BackendProcess> start() const {
        std::vector<std::string> arguments{"--clock-file", (folder_.path() / "clock").string(), "--threads", "4"};
        if (database_.empty()) {
            arguments.insert(arguments.end(), {"--data", (folder_.path() / "data").string()});
        } else {
            arguments.insert(arguments.end(), {"--postgres", database_});
        }
        return std::make_unique<BackendProcess>(arguments);
    }
    void setTime(std::int64_t ms) const { std::ofstream(folder_.path() / "clock") << ms; }
    int port() const { return process_->port(); }
    bool reusable() const { return !database_.empty(); }
    // Back to an empty database at t0, keeping the process: a new PostgreSQL database costs most of a second.
    void reset() const {
        setTime(t0);
        cluster().execute(databaseName_, "TRUNCATE boards, friendships, invites, workouts, sessions, users");
    }

private:
    TemporaryDirectory folder_;
    std::string databaseName_;
    std::string database_;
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
    for (const auto& [name, data] : calls) {
        expectError(client_->call(name, data), 401, "UNAUTHENTICATED");
        expectError(client_->call(name, data, "made-up-token"), 401, "UNAUTHENTICATED");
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
    expectError(client_->post("/authSignIn", huge, auth), 400, "INVALID_ARGUMENT");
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

    const auto refused = harness::runBackendToEnd({"--listen", "0.0.0.0", "--port", "0"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errorOutput.find("refusing to serve plain HTTP"), std::string::npos) << refused.errorOutput;
}

}  // namespace
}  // namespace backend
