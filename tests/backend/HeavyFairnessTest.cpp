// The heavy calls' lane shared among callers, on a real server process: one account flooding downloads and large
// saves from several loopback addresses keeps to its share (its calls past it refused with Retry-After), an address
// keeps to its own whatever accounts it uses, a made-up session takes no place, and another user's calls meanwhile
// are never refused; nor are they when many accounts, each within its shares, fill the lane's waiting room, and
// they then wait for no more than a round of those accounts' calls. The order callers are served in is the lane's own
// test's (HeavyLaneTest).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

    // A made-up session from that full address is refused as any call without a session is: not for want of room.
    for (int i = 0; i < 8; ++i) {
        RawConnection connection(backend.port(), shared);
        ASSERT_TRUE(connection.send(i % 2 == 0 ? request("userDownloadWorkouts", "made-up", downloadBody)
                                               : request("userSaveWorkouts", "made-up", floodSave)));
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
// of the flood's accounts (one call each) and a tenth of one more: the call running when hers came, those that
// started while hers went through its session's check to the lane, and one between each two pieces of her
// download. The lane has one thread, so that no flood call runs beside hers. The waiting room holds half a round
// more: served in the order they came, her calls would wait behind all of it. The flood's saves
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
    EXPECT_LE(median, kAccounts + kAccounts / 10) << "served meanwhile, sorted:" << each;
}

INSTANTIATE_TEST_SUITE_P(Engines, HeavyFairness, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace backend
