// The client against a server that answers with what no sound server sends: a page of 100,000 players, a
// valid reply of a gibibyte, a name of ten megabytes, a reply that never ends. A fake server on loopback sends
// each; the call must end in an error (what the board shows as its error cell) while the main thread keeps
// turning and the memory stays bounded. The figures are printed for the record.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerReplies.h"
#include "TestEnvironment.h"
#include "cloud/HostedBackend.h"
#include "dispatch/Clock.h"
#include "social/BackendLeaderboard.h"
#include "social/LeaderboardRecords.h"

namespace {

using nlohmann::json;

// What the fake server sends after the headers of a reply to anything but the sign-in.
struct Hostile {
    const char* what;
    std::string head;                      // status line and headers, blank line included
    std::function<bool(int socket)> body;  // writes the body; false once the client has gone
};

bool sendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string okHead(const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
           (length.empty() ? std::string("Transfer-Encoding: chunked\r\n") : "Content-Length: " + length + "\r\n") +
           "Connection: close\r\n\r\n";
}

// A reply whose whole body is `text`.
Hostile whole(const char* what, std::string text) {
    auto body = std::make_shared<std::string>(std::move(text));
    return {what, okHead(std::to_string(body->size())),
            [body](int socket) { return sendAll(socket, body->data(), body->size()); }};
}

// A fake backend on 127.0.0.1: the sign-in answers a session, every other call the current hostile reply.
class HostileServer {
public:
    HostileServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    void answerWith(Hostile reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::make_shared<Hostile>(std::move(reply));
    }
    // How many calls but the sign-in reached the server.
    int callsSeen() const { return callsSeen_; }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string request;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            headerEnd = request.find("\r\n\r\n");
        }
        if (request.rfind("POST /signIn ", 0) == 0) {
            const std::string body = R"({"result":{"uid":"u-hostile","token":"t-hostile"}})";
            const std::string reply = okHead(std::to_string(body.size())) + body;
            sendAll(client, reply.data(), reply.size());
            return;
        }
        std::shared_ptr<Hostile> reply;
        {
            std::lock_guard lock(mutex_);
            reply = reply_;
        }
        ++callsSeen_;
        if (!reply || !sendAll(client, reply->head.data(), reply->head.size())) return;
        reply->body(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> callsSeen_{0};
    std::mutex mutex_;
    std::shared_ptr<Hostile> reply_;
    std::thread thread_;
};

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The text of a page of `count` scores, as the reply's result carries it.
std::string pageText(std::size_t count, const std::string& name) {
    json scores = json::array();
    for (std::size_t i = 0; i < count; ++i) scores.push_back({{"displayName", name}, {"pushUps", 1}});
    return json{{"scores", scores}}.dump();
}

// 1 GiB of one valid JSON reply, or a reply without end: chunks of `a` inside a text.
std::function<bool(int)> streamedText(std::optional<std::size_t> total, bool chunked) {
    return [total, chunked](int socket) {
        const std::string open = R"({"result":")";
        const std::string close = R"("})";
        const std::string filler(64 * 1024, 'a');
        const auto chunk = [&](const std::string& data) {
            if (!chunked) return sendAll(socket, data.data(), data.size());
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            const std::string framed = size + data + "\r\n";
            return sendAll(socket, framed.data(), framed.size());
        };
        if (!chunk(open)) return false;
        std::size_t sent = open.size();
        while (!total || sent + filler.size() + close.size() <= *total) {
            if (!chunk(filler)) return false;
            sent += filler.size();
        }
        if (!chunk(std::string(*total - sent - close.size(), 'a')) || !chunk(close)) return false;
        return !chunked || sendAll(socket, "0\r\n\r\n", 5);
    };
}

// What one call against a hostile reply came to.
struct Outcome {
    std::optional<social::GlobalLeaderboardModel> page;
    qint64 milliseconds = 0;
    qint64 longestStallMilliseconds = 0;
    long peakGrowthKiB = 0;
};

class HostileBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        const cloud::LocalPlayer player{"P:h", "T:h", "H"};
        backend_ = std::make_shared<cloud::HostedBackend>("http://127.0.0.1:" + std::to_string(server_.port()), player,
                                                          folder_.path());
        // The board's page call; it never reaches the workout store.
        leaderboard_ =
            std::make_shared<social::BackendLeaderboard>(backend_, social::WorkoutStore(), player, [] { return true; });
    }

    // One call, waited for on the event loop in steps of 2 ms: the longest step is how long the main thread
    // was kept from anything else.
    Outcome callAgainst(const Hostile& reply) {
        server_.answerWith(reply);
        Outcome outcome;
        const long peakBefore = peakResidentKiB();
        bool done = false;
        leaderboard_->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25,
                                             [&](std::optional<social::GlobalLeaderboardModel> page) {
                                                 outcome.page = std::move(page);
                                                 done = true;
                                             });
        QElapsedTimer total;
        total.start();
        while (!done && total.elapsed() < 120'000) {
            QElapsedTimer step;
            step.start();
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            dispatch::drain();
            outcome.longestStallMilliseconds = std::max(outcome.longestStallMilliseconds, step.elapsed());
        }
        outcome.milliseconds = total.elapsed();
        outcome.peakGrowthKiB = peakResidentKiB() - peakBefore;
        EXPECT_TRUE(done);
        return outcome;
    }

    plimset::test::TemporaryFolder folder_{"plimset-hostile"};
    HostileServer server_;
    std::shared_ptr<cloud::HostedBackend> backend_;
    std::shared_ptr<social::BackendLeaderboard> leaderboard_;
};

// The sanitizers make parsing many times slower and keep freed memory in quarantine: the bounds stretch with them.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kSlower = 20;
constexpr long kLarger = 3;
#else
constexpr long long kSlower = 1;
constexpr long kLarger = 1;
#endif

// Calls against each reply; the figures are printed for the record.
void expectBounded(const std::vector<Hostile>& replies, const std::function<Outcome(const Hostile&)>& call) {
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.what);
        const Outcome outcome = call(reply);
        std::printf("[hostile reply] %s: %lld ms, longest stall %lld ms, peak memory growth %ld KiB\n", reply.what,
                    static_cast<long long>(outcome.milliseconds),
                    static_cast<long long>(outcome.longestStallMilliseconds), outcome.peakGrowthKiB);
        // No page: the board shows its error cell; the main thread is never held up for long.
        EXPECT_FALSE(outcome.page);
        EXPECT_LT(outcome.longestStallMilliseconds, 1'000 * kSlower);
        // Generous bounds for a shared machine.
        EXPECT_LT(outcome.milliseconds, 20'000 * std::min(kSlower, 3LL));
        EXPECT_LT(outcome.peakGrowthKiB, 64 * 1024 * kLarger);
    }
}

TEST_F(HostileBackendTest, EveryHostileReplyEndsInAnErrorQuicklyWithinBoundedMemory) {
    const std::size_t gib = std::size_t{1} << 30;
    const std::string tenMegabyteName(10'000'000, 'n');
    expectBounded(
        {
            whole("a page of 100,000 players", json{{"result", pageText(100'000, "p")}}.dump()),
            {"one valid reply of 1 GiB, its length said", okHead(std::to_string(gib)), streamedText(gib, false)},
            whole("a name of 10 MB", json{{"result", pageText(1, tenMegabyteName)}}.dump()),
        },
        [this](const Hostile& reply) { return callAgainst(reply); });
}

// A reply without a length, sent at loopback speed, is ended as it passes the limit: nothing reads ahead of it.
TEST_F(HostileBackendTest, ChunkedRepliesWithoutLengthAreBoundedToo) {
    const std::size_t gib = std::size_t{1} << 30;
    expectBounded(
        {
            {"one valid reply of 1 GiB, streamed in chunks", okHead(""), streamedText(gib, true)},
            {"a reply streamed without end", okHead(""), streamedText(std::nullopt, true)},
        },
        [this](const Hostile& reply) { return callAgainst(reply); });
}

// A server that sends its headers and then nothing: the call fails once the time-out passes on the dispatch clock,
// and not before.
TEST_F(HostileBackendTest, ASilentReplyEndsAtTheTimeOut) {
    server_.answerWith({"headers, then silence", okHead(""), [](int socket) {
                            char byte = 0;
                            ::recv(socket, &byte, 1, 0);  // until the client hangs up
                            return false;
                        }});
    std::optional<std::optional<social::GlobalLeaderboardModel>> answer;
    leaderboard_->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25,
                                         [&](std::optional<social::GlobalLeaderboardModel> page) { answer = page; });
    plimset::test::waitFor([&] { return server_.callsSeen() == 1; });
    dispatch::manualClock().advance(cloud::HostedBackend::kRequestTimeoutSeconds - 1);
    dispatch::drain();
    EXPECT_FALSE(answer);
    dispatch::manualClock().advance(1);
    plimset::test::waitFor([&] { return answer.has_value(); });
    EXPECT_FALSE(*answer);
}

TEST_F(HostileBackendTest, PagesAndNamesWithinTheReplyLimitAreStillBounded) {
    // Under the byte limit, a page of more players than a page holds is no page, and a long name whose
    // direction overrides would turn it around is read as the server keeps names.
    const auto page = [&](const std::string& text) {
        return callAgainst(whole("page", json{{"result", text}}.dump())).page;
    };
    EXPECT_FALSE(page(pageText(101, "p")));
    const auto hundred = page(pageText(100, "p"));
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->scores.size(), 100u);

    const auto named = page(pageText(1,
                                     "a\xE2\x80\xAE"
                                     "evil\xE2\x80\xAC" +
                                         std::string(1'000'000, 'x')));
    ASSERT_TRUE(named);
    ASSERT_EQ(named->scores.size(), 1u);
    EXPECT_EQ(named->scores[0].displayName, "aevil" + std::string(59, 'x'));
}

}  // namespace
