// Downloads of a backup as the server sends them: on SQLite and on a PostgreSQL cluster of the test's own, the
// reply's bytes are those the app has always parsed, at every page boundary and for the largest account; a
// hundred clients that ask for the largest download and read nothing hold little of the server; heavy calls past
// their lane wait their turn or are refused with Retry-After, while other calls go on.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BackendHarness.h"
#include "Protocol.h"
#include "ServedBackend.h"
#include "Service.h"
#include "cloud/ReplyLimit.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::RawConnection;
using harness::Reply;
using nlohmann::json;
using test::downloadBody;
using test::kMemoryJudged;
using test::receiveUntil;
using test::request;
using test::Rows;
using test::signUp;
using test::User;

// A guard against a wait on the server that never ends, not a bound on its speed.
constexpr int kGuardMs = 600'000;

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
class Backend : public test::ServedBackend {
public:
    explicit Backend(const std::string& engine, const std::vector<std::string>& extra = {})
        : ServedBackend(engine, "download", withThreads(extra), kGuardMs) {}

private:
    static std::vector<std::string> withThreads(const std::vector<std::string>& extra) {
        std::vector<std::string> arguments{"--threads", "8"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
};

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
        const std::string start = receiveUntil(*connection, R"({\"date\":)", kGuardMs);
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

// A client reaching the server over IPv6 loopback, one call at a time: more downloads of more than a page each than
// its /48 may have under way at once (32), then a large save and a download; every one is answered 200 in whole, as
// each gives back every place it took, its network's among them. The server's books are judged when it stops.
TEST_P(DownloadTest, DownloadsOneAtATimeOverIPv6EachGiveTheirNetworksPlaceBack) {
    Backend backend(GetParam(), {"--listen", "::1"});
    const auto call = [&](const std::string& name, const std::string& token, const std::string& body) {
        RawConnection connection(backend.port(), "::1");
        EXPECT_TRUE(connection.send(request(name, token, body, "localhost")));
        return connection.receive(kGuardMs);
    };
    const std::string signedIn = bodyOf(call("signIn", "",
                                             R"({"data":{"playerId":"G:six","teamPlayerId":"",)"
                                             R"("displayName":"Six"}})"));
    const json user = json::parse(signedIn, nullptr, false);
    ASSERT_TRUE(user.contains("result")) << signedIn;
    const std::string token = user["result"]["token"].get<std::string>();
    const Rows rows{static_cast<std::int64_t>(Service::downloadPageRows) + 500, 1'709'677'800'000, 1000, false};
    backend.seed(user["result"]["uid"].get<std::string>(), rows);
    const std::string whole = documentReply(rows);
    for (int i = 0; i < 40; ++i) {
        const std::string reply = call("userDownloadWorkouts", token, downloadBody);
        ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "download " << i + 1 << ": " << reply.substr(0, 300);
        ASSERT_EQ(bodyOf(reply), whole) << "download " << i + 1;
    }
    const std::string save = json{{"data", saveArgument(400, 1'000'000'000'000)}}.dump();
    ASSERT_GT(save.size(), Service::heavySaveBytes);
    const std::string saved = call("userSaveWorkouts", token, save);
    EXPECT_EQ(saved.rfind("HTTP/1.1 200", 0), 0u) << saved.substr(0, 300);
    const std::string after = call("userDownloadWorkouts", token, downloadBody);
    EXPECT_EQ(after.rfind("HTTP/1.1 200", 0), 0u) << after.substr(0, 300);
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
