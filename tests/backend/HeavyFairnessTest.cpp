// The heavy calls' lane shared among callers, on a real server process: one account flooding downloads and large
// saves from several loopback addresses keeps to its share (its calls past it refused with Retry-After), an address
// keeps to its own whatever accounts it uses, a made-up session takes no place, and another user's calls meanwhile
// are never refused, nor when many accounts, each within its shares, fill the lane's waiting room, and they then
// wait for no more than a round of those accounts' calls; a refused caller's next heavy calls are decided from their
// heads whatever their framing, held by the server's clock until their Retry-After, and 401 once their session has
// ended, or, their share come free meanwhile, served with their whole body; a made-up token's heavy calls are refused
// from their heads and held by address. The order callers are served in is the
// lane's own test's (HeavyLaneTest).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BackendHarness.h"
#include "Protocol.h"
#include "ServedBackend.h"
#include "Service.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::RawConnection;
using harness::Reply;
using nlohmann::json;
using test::downloadBody;
using test::receiveUntil;
using test::request;
using test::signUp;
using test::User;

// A guard against a wait on the server that never ends, not a bound on its speed.
constexpr int kGuardMs = 120'000;

// `count` workouts, one a second, of 10,000 push-ups each.
test::Rows busy(std::int64_t count) { return {count, 1'709'677'800'000, 1000, true}; }

// The argument of a large save (a heavy call): 400 workouts from `start`, a second apart; and its request body.
std::string saveArgument(std::int64_t start) {
    json workouts = json::array();
    for (int i = 0; i < 400; ++i) workouts.push_back({{"timestamp", formatWireDate(start + i * 1000)}, {"pushUps", 7}});
    return json{{"workouts", workouts}}.dump();
}

std::string saveBody(std::int64_t start) {
    const std::string body = json{{"data", saveArgument(start)}}.dump();
    EXPECT_GT(body.size(), Service::heavySaveBytes);
    return body;
}

// The HTTP status a reply starts with; 0 when none came.
int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// A refusal for want of room on the heavy lane: 503, code 14, Retry-After.
void expectLaneRefusal(const std::string& reply) {
    ASSERT_EQ(statusOf(reply), 503) << reply.substr(0, 300);
    EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos) << reply.substr(0, 300);
    EXPECT_NE(reply.find(R"("status":"UNAVAILABLE")"), std::string::npos) << reply.substr(0, 300);
}

// A download of `token`'s workouts from `from` that reads nothing past the reply's headers: once admitted it holds
// its place on the lane (a reply of 100,000 workouts does not fit in the sockets' buffers) until it is closed.
struct StalledCall {
    std::unique_ptr<RawConnection> connection;
    std::string start;  // the reply's headers when it is 200, else the whole reply
};

StalledCall stalledDownload(int port, const std::string& from, const std::string& token) {
    StalledCall call{std::make_unique<RawConnection>(port, from), {}};
    const int small = 1;
    ::setsockopt(call.connection->descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_TRUE(call.connection->send(request("userDownloadWorkouts", token, downloadBody)));
    call.start = receiveUntil(*call.connection, "\r\n\r\n", kGuardMs);
    // A refusal is whole once the server closes the connection.
    if (statusOf(call.start) != 200) call.start += call.connection->receive(kGuardMs);
    return call;
}

class HeavyFairness : public ::testing::TestWithParam<std::string> {};

// One account floods the lane over twelve connections from three addresses while Anna saves and downloads: none of
// her calls is refused. Then the flood's account holds downloads from three addresses that read nothing: two are
// admitted (its share), the others and its large saves are refused with Retry-After. An address holds four (its
// share) whatever accounts it uses; a made-up session from that full address is answered "unauthenticated", since
// it never asks the lane for a place; and Anna is served as before. A caller refused once is refused from the heads
// of its next heavy calls while its share is taken.
TEST_P(HeavyFairness, AFloodFromSeveralAddressesKeepsToItsShareAndRefusesNoOtherUser) {
    // A short queue: without shares the flood alone fills it.
    test::ServedBackend backend(GetParam(), "fairness", {"--request-deadline", "600", "--heavy-queue", "4"}, kGuardMs);
    BackendClient client(backend.port());
    const User flood = signUp(client, "G:flood");
    const User hoarder = signUp(client, "G:hoarder");
    const User anna = signUp(client, "G:anna");
    backend.seed(flood.uid, busy(2000));
    backend.seed(hoarder.uid, busy(100'000));
    backend.seed(anna.uid, busy(1500));
    const std::vector<std::string> floodAddresses{"127.0.0.2", "127.0.0.3", "127.0.0.4"};

    // Twelve connections of the flood, each saving and downloading in turn until Anna is done (at least one call,
    // however late its thread starts on a busy machine, and at most 40).
    std::atomic<bool> annaDone{false};
    std::atomic<int> floodServed{0};
    std::atomic<int> floodRefused{0};
    std::vector<std::thread> flooding;
    const std::string floodSave = saveBody(1'000'000'000'000);
    for (int i = 0; i < 12; ++i) {
        flooding.emplace_back([&, from = floodAddresses[static_cast<std::size_t>(i) % 3], i] {
            for (int n = 0; n < 40 && (n == 0 || !annaDone); ++n) {
                RawConnection connection(backend.port(), from);
                const bool save = (n + i) % 2 == 0;
                if (!connection.send(save ? request("userSaveWorkouts", flood.token, floodSave)
                                          : request("userDownloadWorkouts", flood.token, downloadBody)))
                    continue;
                const int status = statusOf(connection.receive(kGuardMs));
                ++(status == 200 ? floodServed : floodRefused);
            }
        });
    }
    int annaRefused = 0;
    const std::string annaSave = saveArgument(1'600'000'000'000);
    for (int round = 0; round < 6; ++round) {
        const Reply saved = client.call("userSaveWorkouts", annaSave, anna.token);
        const Reply downloaded = client.call("userDownloadWorkouts", nullptr, anna.token);
        annaRefused += (saved.status != 200) + (downloaded.status != 200);
        EXPECT_EQ(saved.status, 200) << saved.text.substr(0, 300);
        EXPECT_EQ(downloaded.status, 200) << downloaded.text.substr(0, 300);
        if (downloaded.status == 200) {
            EXPECT_EQ(json::parse(downloaded.body["result"].get<std::string>())["workouts"].size(), 1900u);
        }
    }
    annaDone = true;
    for (auto& thread : flooding) thread.join();
    EXPECT_EQ(annaRefused, 0);
    EXPECT_GT(floodServed, 0) << "the flood had its share";
    std::printf("the flood: %d calls served, %d refused\n", floodServed.load(), floodRefused.load());

    // The hoarder's downloads from three addresses, none read: two hold the account's places, the rest are refused.
    std::vector<StalledCall> held;
    int admitted = 0;
    for (int i = 0; i < 9; ++i) {
        StalledCall call =
            stalledDownload(backend.port(), floodAddresses[static_cast<std::size_t>(i) % 3], hoarder.token);
        if (statusOf(call.start) == 200) {
            ++admitted;
        } else {
            expectLaneRefusal(call.start);
        }
        held.push_back(std::move(call));
    }
    EXPECT_EQ(admitted, 2) << "the account's share";
    for (const auto& from : floodAddresses) {
        RawConnection saving(backend.port(), from);
        ASSERT_TRUE(saving.send(request("userSaveWorkouts", hoarder.token, saveBody(1'709'677'800'000))));
        expectLaneRefusal(saving.receive(kGuardMs));
    }
    // Refused once, its next heavy calls are refused from their heads while its share is taken: a large save and
    // a download whose bodies never come are answered all the same.
    for (const bool save : {true, false}) {
        RawConnection head(backend.port(), floodAddresses[0]);
        const std::string whole = save ? request("userSaveWorkouts", hoarder.token, saveBody(1'709'677'800'000))
                                       : request("userDownloadWorkouts", hoarder.token, downloadBody);
        ASSERT_TRUE(head.send(whole.substr(0, whole.find("\r\n\r\n") + 4)));
        expectLaneRefusal(head.receive(kGuardMs));
    }

    // Accounts cost nothing, addresses do: from one address, four calls under way of any accounts, then refusals.
    const std::string shared = "127.0.0.5";
    std::vector<User> accounts;
    for (int i = 0; i < 3; ++i) {
        accounts.push_back(signUp(client, "G:sock" + std::to_string(i)));
        backend.seed(accounts.back().uid, busy(100'000));
    }
    for (const int account : {0, 0, 1, 1}) {
        held.push_back(stalledDownload(backend.port(), shared, accounts[static_cast<std::size_t>(account)].token));
        EXPECT_EQ(statusOf(held.back().start), 200) << held.back().start;
    }
    StalledCall past = stalledDownload(backend.port(), shared, accounts[2].token);
    expectLaneRefusal(past.start);

    // A made-up session from that full address is refused as any call without a session is, from its head (its
    // body is not read: here it never comes): not for want of room. After the first, each waits for the Retry-After
    // of the one before (on the server's clock, here the system's).
    for (int i = 0; i < 8; ++i) {
        RawConnection connection(backend.port(), shared);
        const std::string whole = i % 2 == 0 ? request("userDownloadWorkouts", "made-up", downloadBody)
                                             : request("userSaveWorkouts", "made-up", floodSave);
        ASSERT_TRUE(connection.send(whole.substr(0, whole.find("\r\n\r\n") + 4)));
        const std::string reply = connection.receive(kGuardMs);
        EXPECT_EQ(statusOf(reply), 401) << reply.substr(0, 300);
        EXPECT_NE(reply.find(R"("status":"UNAUTHENTICATED")"), std::string::npos) << reply.substr(0, 300);
    }

    // Anna, beside all that.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(client.call("userSaveWorkouts", annaSave, anna.token).status, 200);
        EXPECT_EQ(client.call("userDownloadWorkouts", nullptr, anna.token).status, 200);
    }
    // Once the held downloads go, their places come back.
    held.clear();
    past.connection.reset();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    int status = 0;
    while (status != 200 && std::chrono::steady_clock::now() < guard) {
        // The server sees the closed connections as it next writes to them: until then a call may be refused.
        status = client.call("userSaveWorkouts", saveArgument(1'709'677'800'000), hoarder.token).status;
        ASSERT_TRUE(status == 200 || status == 503) << status;
    }
    EXPECT_EQ(status, 200);
}

// Connections that each send a call, read its reply to the server's close and send it again, all on one thread,
// until told to stop: many callers looping at once without a thread each. Counts the replies by status.
class LoopingCalls {
public:
    struct Loop {
        std::string from;     // the loopback address it comes from
        std::string request;  // sent again and again
    };
    LoopingCalls(int port, std::vector<Loop> loops) : port_(port), loops_(std::move(loops)) {
        thread_ = std::thread([this] { run(); });
    }
    ~LoopingCalls() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<int> served{0};   // 200
    std::atomic<int> refused{0};  // anything else, or no reply
    std::atomic<bool> failed{false};

private:
    void run() {
        std::vector<std::unique_ptr<RawConnection>> connections(loops_.size());
        std::vector<std::string> replies(loops_.size());
        const auto call = [&](std::size_t i) {
            connections[i] = std::make_unique<RawConnection>(port_, loops_[i].from);
            replies[i].clear();
            if (!connections[i]->send(loops_[i].request)) connections[i].reset();
        };
        try {
            for (std::size_t i = 0; i < loops_.size(); ++i) call(i);
            std::vector<pollfd> polled(loops_.size());
            char buffer[4096];
            while (!stopping_) {
                for (std::size_t i = 0; i < loops_.size(); ++i) {
                    if (!connections[i]) {
                        ++refused;
                        call(i);
                    }
                    polled[i] = {connections[i] ? connections[i]->descriptor() : -1, POLLIN, 0};
                }
                if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
                for (std::size_t i = 0; i < loops_.size(); ++i) {
                    if (polled[i].revents == 0) continue;
                    const ssize_t count = ::recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (count > 0) {
                        // Only the status line matters.
                        if (replies[i].size() < 16) replies[i].append(buffer, static_cast<std::size_t>(count));
                        continue;
                    }
                    ++(statusOf(replies[i]) == 200 ? served : refused);
                    call(i);
                }
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the looping calls stopped: %s\n", error.what());
            failed = true;
        }
    }
    const int port_;
    const std::vector<Loop> loops_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Many accounts, two from each of many addresses, each keeping within its shares (two connections each, so two
// calls under way at most, four per address), loop large saves and so keep the lane's waiting room full, while
// Anna downloads and saves: none of her calls is refused (each takes the place of a flood call, which is refused
// instead), and the flood calls served while one of hers is under way are, at the median, no more than one round
// of the flood's accounts (one call each) and a quarter of one more: the call running when hers came, those that
// started while hers went through its session's check to the lane, one between each two pieces of her download,
// and replies the flood had been given but not yet read when hers was sent (how many of those depends on how
// busy the machine is: 101 to 112 are seen). The lane has one thread, so that no flood call runs beside hers. The
// waiting room holds half a round more: served in the order they came, her calls would wait behind all of it (150
// and more), so the bound lies halfway between the two. The flood's saves
// are large by their bytes (over the heavy lane's bound, so they take places on it like any) but hold one workout
// among blanks, so that a round of them passes quickly on a slow machine: what is judged is the order, not the
// time.
TEST_P(HeavyFairness, ManyAccountsEachWithinItsSharesLeaveAnotherUserItsTurn) {
    constexpr int kAccounts = 100;
    test::ServedBackend backend(
        GetParam(), "crowd",
        {"--request-deadline", "600", "--heavy-queue", "150", "--heavy-calls", "1", "--sign-in-limit", "0"}, kGuardMs);
    BackendClient client(backend.port());
    client.setTimeout(std::chrono::milliseconds(kGuardMs));
    const User anna = signUp(client, "G:anna");
    backend.seed(anna.uid, busy(1500));
    std::vector<LoopingCalls::Loop> loops;
    for (int i = 0; i < kAccounts; ++i) {
        const User account = signUp(client, "G:crowd" + std::to_string(i));
        const std::string from = "127.0.1." + std::to_string(10 + i / 2);
        const std::string one =
            json{{"data",
                  json{{"workouts", {{{"timestamp", formatWireDate(1'000'000'000'000 + i)}, {"pushUps", 7}}}}}.dump()}}
                .dump();
        const std::string save = request("userSaveWorkouts", account.token,
                                         one.substr(0, 1) + std::string(Service::heavySaveBytes, ' ') + one.substr(1));
        loops.push_back({from, save});
        loops.push_back({from, save});
    }
    LoopingCalls flood(backend.port(), loops);
    // Anna begins once the waiting room is full: the flood has had a call refused.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (flood.refused == 0 && !flood.failed && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
    ASSERT_GT(flood.refused, 0) << "the waiting room never filled";

    int annaRefused = 0;
    std::vector<int> servedMeanwhile;
    const std::string annaSave = saveArgument(1'600'000'000'000);
    for (int round = 0; round < 3; ++round) {
        for (const bool save : {true, false}) {
            const int before = flood.served;
            const Reply reply = save ? client.call("userSaveWorkouts", annaSave, anna.token)
                                     : client.call("userDownloadWorkouts", nullptr, anna.token);
            servedMeanwhile.push_back(flood.served - before);
            annaRefused += reply.status != 200;
            EXPECT_EQ(reply.status, 200) << (save ? "save " : "download ") << reply.text.substr(0, 300);
            if (!save && reply.status == 200) {
                EXPECT_EQ(json::parse(reply.body["result"].get<std::string>())["workouts"].size(), 1900u);
            }
        }
    }
    flood.stop();
    ASSERT_FALSE(flood.failed);
    EXPECT_EQ(annaRefused, 0);
    std::sort(servedMeanwhile.begin(), servedMeanwhile.end());
    const int median = servedMeanwhile[servedMeanwhile.size() / 2];
    std::string each;
    for (const int served : servedMeanwhile) each += " " + std::to_string(served);
    std::printf("the flood: %d calls served, %d refused; served while each of Anna's calls was under way:%s\n",
                flood.served.load(), flood.refused.load(), each.c_str());
    EXPECT_LE(median, kAccounts + kAccounts / 4) << "served meanwhile, sorted:" << each;
}

// A head of a call whose body never comes: a large save framed by its length or chunked, or a download.
enum class Head { saveWithLength, chunkedSave, download };

std::string headOf(Head head, const std::string& token) {
    const std::string whole = head == Head::download ? request("userDownloadWorkouts", token, downloadBody)
                                                     : request("userSaveWorkouts", token, saveBody(1'709'677'800'000));
    std::string bytes = whole.substr(0, whole.find("\r\n\r\n") + 4);
    if (head == Head::chunkedSave) {
        const auto length = bytes.find("Content-Length: ");
        bytes.replace(length, bytes.find("\r\n", length) - length, "Transfer-Encoding: chunked");
    }
    return bytes;
}

// How many of `connections` have had a byte from the server within `guardMs` (a bound on the wait, not on the
// server's speed: a call held for the server's clock is answered only once that clock moves).
std::size_t answeredWithin(const std::vector<std::unique_ptr<RawConnection>>& connections, int guardMs) {
    std::vector<pollfd> pollers;
    for (const auto& connection : connections) pollers.push_back({connection->descriptor(), POLLIN, 0});
    ::poll(pollers.data(), pollers.size(), guardMs);
    return static_cast<std::size_t>(
        std::count_if(pollers.begin(), pollers.end(), [](const pollfd& p) { return p.revents != 0; }));
}

// A refusal from the head, before the body: 503 with Retry-After, and the connection closed after it.
void expectRefusalFromTheHead(RawConnection& connection) {
    const std::string reply = connection.receive(kGuardMs);
    expectLaneRefusal(reply);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply.substr(0, 300);
}

// A server on the test's clock: the calls held for a Retry-After are let go when the test moves it.
class HeadRefusals : public ::testing::TestWithParam<std::string> {
protected:
    HeadRefusals() : folder_("plimset-head-refusals") { setClock(start); }
    static constexpr std::int64_t start = 1'709'900'000'000;
    void setClock(std::int64_t ms) {
        const auto temporary = folder_.path() / "clock.new";
        std::ofstream(temporary) << ms;
        std::filesystem::rename(temporary, clockPath());
    }
    std::filesystem::path clockPath() const { return folder_.path() / "clock"; }
    std::filesystem::path accessLog() const { return folder_.path() / "access.log"; }
    // Access log lines of 503 replies written at the server's time `ms`.
    std::size_t refusalsLoggedAt(std::int64_t ms) const {
        std::ifstream in(accessLog());
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.rfind(formatWireDate(ms) + " POST ", 0) == 0 && line.find(" 503 ") != std::string::npos;
        return count;
    }
    harness::TemporaryDirectory folder_;
};

// Accounts whose share is taken (downloads that read nothing) and an address whose share is taken. A caller the lane
// has refused is refused from the heads of its next heavy calls, whatever their framing (a chunked save too), with
// no body read; those that come before the last refusal's Retry-After has passed on the server's clock are held
// until it does, whether that refusal was of their session, their account or their address (the sessions of twelve
// fresh accounts from the full address wait together). A session that has ended since, by later sign-ins or by
// expiry, is answered 401 like any call without a live session.
TEST_P(HeadRefusals, ARefusedCallersHeavyCallsAreDecidedFromTheirHeadsAndHeldByTheServersClock) {
    test::ServedBackend backend(GetParam(), "head-refusals",
                                {"--clock-file", clockPath().string(), "--access-log", accessLog().string(),
                                 "--request-deadline", "600", "--session-lifetime", "3600"},
                                kGuardMs);
    BackendClient client(backend.port());
    const User hoarder = signUp(client, "G:hoarder");
    const Reply first = client.call("signIn", {{"playerId", "G:wanda"}, {"teamPlayerId", ""}, {"displayName", "W"}});
    ASSERT_EQ(first.status, 200) << first.text;
    const User wanda{first.body["result"]["uid"], first.body["result"]["token"]};
    backend.seed(hoarder.uid, busy(100'000));
    backend.seed(wanda.uid, busy(100'000));
    // Both accounts' shares, and the full address's, are taken.
    const std::string full = "127.0.0.5";
    std::vector<StalledCall> stalled;
    for (const User* user : {&hoarder, &hoarder, &wanda, &wanda}) {
        stalled.push_back(stalledDownload(backend.port(), full, user->token));
        ASSERT_EQ(statusOf(stalled.back().start), 200) << stalled.back().start;
    }

    // The lane refuses the hoarder (its account's share) from another address, Wanda from a third, and a fresh
    // account from the full address: answered at once.
    for (const auto& [token, from] : {std::pair{hoarder.token, "127.0.0.3"}, std::pair{wanda.token, "127.0.0.6"}}) {
        RawConnection refused(backend.port(), from);
        ASSERT_TRUE(refused.send(request("userSaveWorkouts", token, saveBody(1'000'000'000'000))));
        expectLaneRefusal(refused.receive(kGuardMs));
    }
    {
        const User fresh = signUp(client, "G:fresh");
        RawConnection refused(backend.port(), full);
        ASSERT_TRUE(refused.send(request("userSaveWorkouts", fresh.token, saveBody(1'000'000'000'000))));
        expectLaneRefusal(refused.receive(kGuardMs));
    }

    // Before the Retry-After: the hoarder's heads of each framing from an address of their own, and the heads of
    // twelve sessions never refused from the full address, are held while the server's clock stands still.
    std::vector<std::unique_ptr<RawConnection>> early;
    for (const Head head : {Head::saveWithLength, Head::chunkedSave, Head::download}) {
        early.push_back(std::make_unique<RawConnection>(backend.port(), "127.0.0.4"));
        ASSERT_TRUE(early.back()->send(headOf(head, hoarder.token)));
    }
    for (int i = 0; i < 12; ++i) {
        const User user = signUp(client, "G:many" + std::to_string(i));
        early.push_back(std::make_unique<RawConnection>(backend.port(), full));
        ASSERT_TRUE(early.back()->send(headOf(i % 3 == 0 ? Head::chunkedSave : Head::saveWithLength, user.token)));
    }
    EXPECT_EQ(answeredWithin(early, 500), 0u) << "a call answered before its Retry-After";
    setClock(start + 1000);
    for (auto& connection : early) expectRefusalFromTheHead(*connection);
    EXPECT_EQ(refusalsLoggedAt(start + 1000), early.size());

    // Wanda signs in five more times: her first session ends, and its heavy calls are 401 as its light ones.
    for (int i = 0; i < 5; ++i) {
        const Reply again = client.call("signIn", {{"playerId", "G:wanda"},
                                                   {"teamPlayerId", ""},
                                                   {"displayName", "W"},
                                                   {"secret", first.body["result"]["secret"]}});
        ASSERT_EQ(again.status, 200) << again.text;
    }
    std::int64_t now = start + 2000;  // then start + 3000 for the light call
    // Each heavy call without a live session holds its address's next for a Retry-After: the clock moves past it.
    const auto expectUnauthenticated = [&](const std::string& token, const char* from) {
        setClock(now += 1000);
        EXPECT_EQ(client.call("leaderboardFriends2", nullptr, token).status, 401);
        for (const Head head : {Head::download, Head::saveWithLength, Head::chunkedSave}) {
            setClock(now += 1000);
            RawConnection connection(backend.port(), from);
            ASSERT_TRUE(connection.send(headOf(head, token)));
            const std::string reply = connection.receive(kGuardMs);
            EXPECT_EQ(statusOf(reply), 401) << reply.substr(0, 300);
            EXPECT_NE(reply.find(R"("status":"UNAUTHENTICATED")"), std::string::npos) << reply.substr(0, 300);
        }
    };
    {
        SCOPED_TRACE("a session ended by later sign-ins");
        expectUnauthenticated(wanda.token, "127.0.0.6");
    }
    // Past its lifetime the hoarder's session has expired: 401 too, its share still taken.
    now = start + 3'600'000;
    {
        SCOPED_TRACE("an expired session");
        expectUnauthenticated(hoarder.token, "127.0.0.3");
    }
}

// A refused caller's heavy calls decided from their heads, held until their Retry-After, then let go on because its
// share has come free meanwhile: each is answered as it would have been at once, its whole body read, whatever its
// framing. The share is taken by downloads that read nothing and stay open for a next request; a connection's next
// request is answered only once its download has ended, so their light calls' replies say the share is free.
TEST_P(HeadRefusals, AHeldCallWhoseShareHasComeFreeGoesOnWithItsWholeBody) {
    test::ServedBackend backend(
        GetParam(), "head-refusals",
        {"--clock-file", clockPath().string(), "--request-deadline", "600", "--heavy-per-account", "3"}, kGuardMs);
    BackendClient client(backend.port());
    const User hoarder = signUp(client, "G:hoarder");
    backend.seed(hoarder.uid, busy(20'000));
    std::vector<StalledCall> stalled;
    for (int i = 0; i < 3; ++i) {
        StalledCall call{std::make_unique<RawConnection>(backend.port(), "127.0.0.5"), {}};
        const int small = 64 * 1024;  // reads fast once read, holds far less than the reply
        ::setsockopt(call.connection->descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string keptOpen = request("userDownloadWorkouts", hoarder.token, downloadBody);
        keptOpen.erase(keptOpen.find("Connection: close\r\n"), 19);
        ASSERT_TRUE(call.connection->send(keptOpen));
        call.start = receiveUntil(*call.connection, "\r\n\r\n", kGuardMs);
        ASSERT_EQ(statusOf(call.start), 200) << call.start;
        stalled.push_back(std::move(call));
    }
    {
        RawConnection refused(backend.port(), "127.0.0.3");
        ASSERT_TRUE(refused.send(request("userSaveWorkouts", hoarder.token, saveBody(1'000'000'000'000))));
        expectLaneRefusal(refused.receive(kGuardMs));
    }

    // Three whole calls: a save framed by its length, the same chunked, and a download.
    std::vector<std::unique_ptr<RawConnection>> early;
    for (const Head head : {Head::saveWithLength, Head::chunkedSave, Head::download}) {
        const std::int64_t from = head == Head::chunkedSave ? 1'100'000'000'000 : 1'200'000'000'000;
        std::string bytes = head == Head::download ? request("userDownloadWorkouts", hoarder.token, downloadBody)
                                                   : request("userSaveWorkouts", hoarder.token, saveBody(from));
        if (head == Head::chunkedSave) {
            const std::string body = bytes.substr(bytes.find("\r\n\r\n") + 4);
            bytes = headOf(head, hoarder.token);
            // In chunks of at most 4 KiB, then the last, empty one.
            for (std::size_t at = 0; at < body.size(); at += 4096) {
                const std::string piece = body.substr(at, 4096);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                bytes += size + piece + "\r\n";
            }
            bytes += "0\r\n\r\n";
        }
        early.push_back(std::make_unique<RawConnection>(backend.port(), "127.0.0.4"));
        ASSERT_TRUE(early.back()->send(bytes));
    }
    EXPECT_EQ(answeredWithin(early, 500), 0u) << "a call answered before its Retry-After";

    // The downloads taking the share are read to their end, and each connection's next request answered.
    for (auto& call : stalled) {
        const std::string rest = receiveUntil(*call.connection, "\r\n0\r\n\r\n", kGuardMs);
        ASSERT_NE(rest.find("\r\n0\r\n\r\n"), std::string::npos) << rest.substr(0, 300);
        ASSERT_TRUE(call.connection->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const std::string next = call.connection->receiveReply(kGuardMs);
        ASSERT_EQ(statusOf(next), 200) << next.substr(0, 300);
    }
    setClock(start + 1000);
    for (std::size_t i = 0; i < early.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "a save framed by its length" : i == 1 ? "a chunked save" : "a download");
        const std::string reply = early[i]->receive(kGuardMs);
        ASSERT_EQ(statusOf(reply), 200) << reply.substr(0, 300);
        if (i < 2) {
            const json saved = json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
            ASSERT_FALSE(saved.is_discarded()) << reply.substr(0, 300);
            EXPECT_EQ(saved["result"]["workoutsSaved"].size(), 400u) << reply.substr(0, 300);
        }
    }
}

// A heavy call whose token names no session is answered 401 from its head, whatever its framing, before its body is
// sent (a made-up token costs the server no body of up to 256 KiB). The heavy calls that come from its address
// before that refusal's Retry-After has passed on the server's clock are held until it does, made-up or not, while
// another address's are answered at once; let go, a made-up one is 401 and a live session's call goes on whole.
TEST_P(HeadRefusals, AMadeUpTokensHeavyCallsAreRefusedFromTheirHeadsAndHeldByAddress) {
    test::ServedBackend backend(GetParam(), "made-up",
                                {"--clock-file", clockPath().string(), "--request-deadline", "600"}, kGuardMs);
    BackendClient client(backend.port());
    const User anna = signUp(client, "G:anna");
    const auto expectUnauthenticated = [](RawConnection& connection) {
        const std::string reply = connection.receive(kGuardMs);
        EXPECT_EQ(statusOf(reply), 401) << reply.substr(0, 300);
        EXPECT_NE(reply.find(R"("status":"UNAUTHENTICATED")"), std::string::npos) << reply.substr(0, 300);
    };
    const std::string flood = "127.0.0.7";
    {
        RawConnection first(backend.port(), flood);
        ASSERT_TRUE(first.send(headOf(Head::saveWithLength, "made-up-0")));
        expectUnauthenticated(first);
    }

    std::vector<std::unique_ptr<RawConnection>> early;
    int made = 0;
    for (const Head head : {Head::saveWithLength, Head::chunkedSave, Head::download}) {
        early.push_back(std::make_unique<RawConnection>(backend.port(), flood));
        ASSERT_TRUE(early.back()->send(headOf(head, "made-up-" + std::to_string(++made))));
    }
    RawConnection annas(backend.port(), flood);
    ASSERT_TRUE(annas.send(request("userSaveWorkouts", anna.token, saveBody(1'000'000'000'000))));
    {
        RawConnection elsewhere(backend.port(), "127.0.0.8");
        ASSERT_TRUE(elsewhere.send(headOf(Head::chunkedSave, "made-up-elsewhere")));
        expectUnauthenticated(elsewhere);
    }
    early.push_back(std::make_unique<RawConnection>(backend.port(), flood));
    ASSERT_TRUE(early.back()->send(headOf(Head::download, "made-up-last")));
    EXPECT_EQ(answeredWithin(early, 500), 0u) << "a call answered before its address's Retry-After";
    {
        pollfd poller{annas.descriptor(), POLLIN, 0};
        EXPECT_EQ(::poll(&poller, 1, 0), 0) << "a live session's call answered before its address's Retry-After";
    }

    setClock(start + 1000);
    for (auto& connection : early) expectUnauthenticated(*connection);
    const std::string saved = annas.receive(kGuardMs);
    ASSERT_EQ(statusOf(saved), 200) << saved.substr(0, 300);
    const json result = json::parse(saved.substr(saved.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << saved.substr(0, 300);
    EXPECT_EQ(result["result"]["workoutsSaved"].size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(Engines, HeadRefusals, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Engines, HeavyFairness, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace backend
