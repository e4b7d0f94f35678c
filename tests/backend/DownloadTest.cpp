// Downloads of a backup as the server sends them: on SQLite and on a PostgreSQL cluster of the test's own, the
// reply's bytes are those the app has always parsed, at every page boundary and for the largest account; a
// hundred clients that ask for the largest download and read nothing hold little of the server; heavy calls past
// their lane wait their turn or are refused with Retry-After, while other calls go on.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BackendHarness.h"
#include "Protocol.h"
#include "Service.h"
#include "cloud/ReplyLimit.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::BackendProcess;
using harness::PostgresCluster;
using harness::RawConnection;
using harness::Reply;
using harness::TemporaryDirectory;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' allocator keeps freed memory in quarantine: the resident set says nothing of what is held.
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

// A guard against a wait on the server that never ends, not a bound on its speed.
constexpr int kGuardMs = 600'000;

PostgresCluster& cluster() {
    static PostgresCluster shared;
    return shared;
}

int databases = 0;

// Workouts as the test writes them straight into the database: the i-th at `start + i * step` with
// `pushUps(i)` push-ups.
struct Rows {
    std::int64_t count = 0;
    std::int64_t start = 0;
    std::int64_t step = 1000;
    bool most = false;  // 10,000 push-ups each, else (i * 37) % 10,001
    std::int64_t at(std::int64_t i) const { return start + i * step; }
    std::int64_t pushUps(std::int64_t i) const { return most ? 10'000 : i * 37 % 10'001; }
    std::string pushUpsSql() const { return most ? "10000" : "(i * 37) % 10001"; }
};

// The bytes of a download as the server wrote them when it built the whole reply as one JSON document.
std::string documentReply(const Rows& rows) {
    json list = json::array();
    for (std::int64_t i = 0; i < rows.count; ++i) {
        list.push_back({{"date", formatWireDate(rows.at(i))}, {"pushUps", rows.pushUps(i)}});
    }
    return json{{"result", json{{"workouts", list}}.dump()}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string saveArgument(std::int64_t count, std::int64_t start) {
    json workouts = json::array();
    for (std::int64_t i = 0; i < count; ++i) {
        workouts.push_back({{"timestamp", formatWireDate(start + i * 1000)}, {"pushUps", 10}});
    }
    return json{{"workouts", workouts}}.dump();
}

// A server with a database of its own.
class Backend {
public:
    explicit Backend(const std::string& engine, std::vector<std::string> extra = {})
        : folder_("plimset-download-test") {
        std::vector<std::string> arguments{"--threads", "8"};
        if (engine == "postgres") {
            database_ = "download" + std::to_string(++databases);
            conninfo_ = cluster().createDatabase(database_);
            arguments.insert(arguments.end(), {"--postgres", conninfo_});
        } else {
            arguments.insert(arguments.end(), {"--data", (folder_.path() / "data").string()});
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BackendProcess>(arguments);
    }
    int port() const { return process_->port(); }
    pid_t pid() const { return process_->pid(); }
    const std::string& conninfo() const { return conninfo_; }

    // Writes the rows for `uid` straight into the database, as a long use of the app would have.
    void seed(const std::string& uid, const Rows& rows) const {
        const std::string series = "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < " +
                                   std::to_string(rows.count) + ") ";
        const std::string values = "SELECT '" + uid + "', " + std::to_string(rows.start) + " + i * " +
                                   std::to_string(rows.step) + ", " + rows.pushUpsSql() + " FROM s";
        if (rows.count == 0) return;
        if (!database_.empty()) {
            cluster().execute(database_, series + "INSERT INTO workouts (uid, at_ms, push_ups) " + values);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_.path() / "data" / "backend.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, kGuardMs);
        const std::string sql = "INSERT INTO workouts (uid, at_ms, push_ups) " + series + values;
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

private:
    TemporaryDirectory folder_;
    std::string database_;
    std::string conninfo_;
    std::unique_ptr<BackendProcess> process_;
};

struct User {
    std::string uid;
    std::string token;
};

User signUp(BackendClient& client, const std::string& playerId) {
    const Reply reply =
        client.call("signIn", {{"playerId", playerId}, {"teamPlayerId", ""}, {"displayName", playerId}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    return {reply.body["result"]["uid"], reply.body["result"]["token"]};
}

std::string request(const std::string& name, const std::string& token, const std::string& body) {
    return "POST /" + name +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string downloadBody = R"({"data":null})";

// Reads from the connection until `marker` has arrived; what arrived.
std::string receiveUntil(RawConnection& connection, const std::string& marker) {
    std::string received;
    char buffer[4096];
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (received.find(marker) == std::string::npos && std::chrono::steady_clock::now() < guard) {
        pollfd poller{connection.descriptor(), POLLIN, 0};
        if (::poll(&poller, 1, 1000) <= 0) continue;
        const ssize_t count = ::recv(connection.descriptor(), buffer, sizeof buffer, 0);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

// The body of a whole HTTP reply, its chunks joined when it came in chunks.
std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    std::string body = reply.substr(end + 4);
    if (reply.substr(0, end).find("Transfer-Encoding: chunked") == std::string::npos) return body;
    std::string joined;
    for (std::size_t at = 0;;) {
        const auto line = body.find("\r\n", at);
        if (line == std::string::npos) return {};
        const std::size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (size == 0) return joined;
        joined += body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
}

class DownloadTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DownloadTest, TheDownloadKeepsItsBytesAtEveryPageBoundary) {
    Backend backend(GetParam());
    BackendClient client(backend.port());
    constexpr auto page = static_cast<std::int64_t>(Service::downloadPageRows);
    // From the first instant a date can hold to near the last, over the whole range of counts.
    const std::int64_t first = -62'167'219'200'000;
    const std::int64_t counts[] = {0, 1, page - 1, page, page + 1, 2 * page, 2 * page + 501};
    int player = 0;
    for (const std::int64_t count : counts) {
        SCOPED_TRACE(std::to_string(count) + " workouts");
        const User user = signUp(client, "G:" + std::to_string(++player));
        const Rows rows{count, first, 126'227'808'001, false};
        backend.seed(user.uid, rows);
        const Reply reply = client.call("userDownloadWorkouts", nullptr, user.token);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.text, documentReply(rows));
    }
}

// The largest download the server can send: an account at its limit of workouts, each at its longest. It is the
// bound the app reads replies within, worked out from the server's limits.
TEST_P(DownloadTest, TheLargestDownloadIsTheBoundTheAppReadsWithin) {
    Backend backend(GetParam());
    BackendClient client(backend.port());
    const User user = signUp(client, "G:full");
    const Rows rows{static_cast<std::int64_t>(cloud::kMaxStoredWorkouts), 1'709'677'800'000, 1001, true};
    backend.seed(user.uid, rows);
    const Reply reply = client.call("userDownloadWorkouts", nullptr, user.token);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.text.size(), cloud::kLargestRestoreBytes);
    EXPECT_EQ(reply.text, documentReply(rows));
    // The account is full: the server keeps no more than the bound counts.
    const Reply more = client.call("userSaveWorkouts", saveArgument(1, 1'000'000'000'000), user.token);
    EXPECT_EQ(more.status, 400) << more.text;
    EXPECT_EQ(static_cast<std::size_t>(limits::maxStoredWorkoutsPerUser), cloud::kMaxStoredWorkouts);
}

// Each of a hundred connections asks for the largest download and reads no more than the reply's start: the
// server holds a page and its connection's buffer for each, not the reply, and serves the others on.
TEST_P(DownloadTest, ClientsThatReadNothingHoldLittleOfTheServer) {
    // One account's hundred downloads from one address: without shares, so that every one is under way.
    Backend backend(GetParam(), {"--heavy-per-account", "0", "--heavy-per-address", "0"});
    BackendClient client(backend.port());
    const User user = signUp(client, "G:full");
    const Rows rows{static_cast<std::int64_t>(cloud::kMaxStoredWorkouts), 1'709'677'800'000, 1000, true};
    backend.seed(user.uid, rows);
    // One whole download first, so that what any download sets up once is in the baseline.
    ASSERT_EQ(client.call("userDownloadWorkouts", nullptr, user.token).text.size(), cloud::kLargestRestoreBytes);
    const long before = harness::residentKiB(backend.pid());

    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 100; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(backend.port()));
        // The smallest receive buffer the system gives: the server's writes stop soon.
        const int small = 1;
        ::setsockopt(stalled.back()->descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(stalled.back()->send(request("userDownloadWorkouts", user.token, downloadBody)));
    }
    long peak = 0;
    for (auto& connection : stalled) {
        const std::string start = receiveUntil(*connection, R"({\"date\":)");
        ASSERT_EQ(start.rfind("HTTP/1.1 200", 0), 0u) << start.substr(0, 300);
        peak = std::max(peak, harness::residentKiB(backend.pid()));
    }
    // Every stalled download has had its turn meanwhile: a reading client's whole download comes after them.
    for (int i = 0; i < 2; ++i) {
        const Reply whole = client.call("userDownloadWorkouts", nullptr, user.token);
        EXPECT_EQ(whole.text.size(), cloud::kLargestRestoreBytes);
        peak = std::max(peak, harness::residentKiB(backend.pid()));
    }
    if (kMemoryJudged) {
        EXPECT_LT(peak - before, 64 * 1024) << "KiB held for 100 stalled downloads";
    }
    stalled.clear();
    EXPECT_EQ(client.call("userDownloadWorkouts", nullptr, user.token).text, documentReply(rows));
}

INSTANTIATE_TEST_SUITE_P(Engines, DownloadTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// A PostgreSQL session of the test's own.
class Session {
public:
    explicit Session(const std::string& conninfo) : connection_(PQconnectdb(conninfo.c_str())) {
        EXPECT_EQ(PQstatus(connection_), CONNECTION_OK) << PQerrorMessage(connection_);
    }
    ~Session() { PQfinish(connection_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The first column of the first row, if any.
    std::string run(const std::string& sql) {
        PGresult* result = PQexec(connection_, sql.c_str());
        const auto status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(connection_);
        std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return value;
    }

private:
    PGconn* connection_;
};

// One heavy call at a time and one waiting: a large save held up by the database takes the lane; of two
// downloads that come next one waits and the other is refused at once with Retry-After, while a light call is
// answered meanwhile. Once the database lets go, the save and the waiting download are answered whole.
TEST(HeavyCalls, PastTheLaneOneWaitsInTurnTheNextIsRefused) {
    Backend backend("postgres", {"--heavy-calls", "1", "--heavy-queue", "1"});
    BackendClient client(backend.port());
    const User anna = signUp(client, "G:anna");
    const User ben = signUp(client, "G:ben");
    const User carl = signUp(client, "G:carl");
    const User dora = signUp(client, "G:dora");
    const Rows few{3, 1'709'677'800'000, 1000, false};
    backend.seed(ben.uid, few);
    backend.seed(carl.uid, few);

    // The test's session holds Anna's row, which a save locks first: her save waits on the database.
    Session holder(backend.conninfo());
    Session watcher(backend.conninfo());
    holder.run("BEGIN");
    holder.run("SELECT uid FROM users WHERE uid = '" + anna.uid + "' FOR UPDATE");
    const std::string save = json{{"data", saveArgument(400, 1'000'000'000'000)}}.dump();
    ASSERT_GT(save.size(), Service::heavySaveBytes);
    RawConnection saving(backend.port());
    ASSERT_TRUE(saving.send(request("userSaveWorkouts", anna.token, save)));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (watcher.run("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") != "1") {
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the save never reached the database";
    }

    RawConnection first(backend.port());
    RawConnection second(backend.port());
    ASSERT_TRUE(first.send(request("userDownloadWorkouts", ben.token, downloadBody)));
    ASSERT_TRUE(second.send(request("userDownloadWorkouts", carl.token, downloadBody)));
    // Whichever the server read second is refused at once; the other waits its turn.
    pollfd pollers[2] = {{first.descriptor(), POLLIN, 0}, {second.descriptor(), POLLIN, 0}};
    ASSERT_GT(::poll(pollers, 2, kGuardMs), 0);
    const bool firstRefused = (pollers[0].revents & POLLIN) != 0;
    RawConnection& refused = firstRefused ? first : second;
    RawConnection& waiting = firstRefused ? second : first;
    const std::string refusal = refused.receive(kGuardMs);
    EXPECT_EQ(refusal.rfind("HTTP/1.1 503", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("Retry-After: 1\r\n"), std::string::npos) << refusal;
    EXPECT_EQ(json::parse(bodyOf(refusal), nullptr, false)["error"]["status"], "UNAVAILABLE") << refusal;

    // A light call goes past the heavy ones.
    EXPECT_EQ(client.call("leaderboardFriends2", nullptr, dora.token).status, 200);

    holder.run("COMMIT");
    const std::string saved = saving.receive(kGuardMs);
    EXPECT_EQ(saved.rfind("HTTP/1.1 200", 0), 0u) << saved.substr(0, 300);
    const std::string downloaded = waiting.receive(kGuardMs);
    EXPECT_EQ(downloaded.rfind("HTTP/1.1 200", 0), 0u) << downloaded.substr(0, 300);
    EXPECT_EQ(bodyOf(downloaded), documentReply(few));
}

}  // namespace
}  // namespace backend
