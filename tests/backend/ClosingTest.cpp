// What a real server process leaves behind once it has answered: a refusal decided from a request's head closes its
// connection so that the client reads the reply while it is still sending the body, and a flood of /healthz gives
// its memory back once it is over (judged in the optimised lane; the sanitizers' allocator keeps freed memory in
// quarantine). On SQLite: neither depends on the database's engine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BackendHarness.h"
#include "Protocol.h"
#include "ServedBackend.h"
#include "Service.h"

namespace backend {
namespace {

using harness::BackendClient;
using harness::RawConnection;
using nlohmann::json;
using test::kMemoryJudged;
using test::User;

// A guard against a wait on the server that never ends, not a bound on its speed.
constexpr int kGuardMs = 120'000;

int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// The head of a large save (a heavy call) announcing `length` bytes of body, or chunked when `length` is 0.
std::string saveHead(const std::string& token, std::size_t length) {
    return "POST /userSaveWorkouts HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Authorization: Bearer " +
           token + "\r\n" +
           (length > 0 ? "Content-Length: " + std::to_string(length) : std::string("Transfer-Encoding: chunked")) +
           "\r\n\r\n";
}

// What arrives until the server closes the connection; whether it ended in a reset rather than the server's close.
std::pair<std::string, bool> readToTheEnd(RawConnection& connection) {
    std::string received;
    char buffer[4096];
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (std::chrono::steady_clock::now() < guard) {
        pollfd poller{connection.descriptor(), POLLIN, 0};
        if (::poll(&poller, 1, 1000) <= 0) continue;
        const ssize_t count = ::recv(connection.descriptor(), buffer, sizeof buffer, 0);
        if (count < 0) return {received, errno == ECONNRESET};
        if (count == 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return {received, false};
}

// A heavy call from an address whose share of the heavy lane is taken is refused from its head, before its body is
// read. The client sends its whole body all the same, more than the sockets' buffers hold, as a client that writes
// its request before it reads does, and only then reads: it reads the 503 with its Retry-After and the connection's
// end, framed by length (the most a body may be) or chunked (a mebibyte). Closed with the body unread, the
// connection was reset, and the client's system dropped the reply before the client could read it.
TEST(BackendClosing, ARefusalFromTheHeadIsReadWhileTheBodyIsStillComing) {
    test::ServedBackend backend("sqlite", "closing", {"--heavy-per-address", "1", "--access-log", "/dev/null"},
                                kGuardMs);
    BackendClient client(backend.port());
    const User user = test::signUp(client, "G:hoarder");
    backend.seed(user.uid, {100'000, 1'709'677'800'000, 1000, true});
    // The address's one place is taken by a download that reads nothing (its reply does not fit the buffers).
    const std::string full = "127.0.0.7";
    RawConnection download(backend.port(), full);
    const int small = 1;
    ::setsockopt(download.descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(download.send(test::request("userDownloadWorkouts", user.token, test::downloadBody)));
    ASSERT_EQ(statusOf(test::receiveUntil(download, "\r\n\r\n", kGuardMs)), 200);

    struct Case {
        const char* what;
        std::string head;
        std::function<bool(RawConnection&)> body;
    };
    const std::string piece(16 * 1024, ' ');
    const Case cases[] = {
        {"framed by its length", saveHead(user.token, limits::maxBodyBytes),
         [&](RawConnection& connection) {
             for (std::size_t sent = 0; sent < limits::maxBodyBytes; sent += piece.size())
                 if (!connection.send(piece)) return false;
             return true;
         }},
        {"chunked", saveHead(user.token, 0),
         [&](RawConnection& connection) {
             for (int i = 0; i < 64; ++i)
                 if (!connection.send("4000\r\n" + piece + "\r\n")) return false;
             return connection.send("0\r\n\r\n");
         }},
    };
    for (const auto& [what, head, body] : cases) {
        SCOPED_TRACE(what);
        RawConnection connection(backend.port(), full);
        const int buffer = 4096;
        ::setsockopt(connection.descriptor(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ASSERT_TRUE(connection.send(head));
        EXPECT_TRUE(body(connection)) << "the body could not be sent whole";
        const auto [reply, reset] = readToTheEnd(connection);
        EXPECT_FALSE(reset) << "the connection was reset";
        EXPECT_EQ(statusOf(reply), 503) << reply.substr(0, 300);
        EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos) << reply.substr(0, 300);
        EXPECT_NE(reply.find(R"("status":"UNAVAILABLE")"), std::string::npos) << reply.substr(0, 300);
    }
}

// Waits until the process's resident set is below `kib`, re-reading it every few milliseconds, at most `guardMs`
// (a bound on the wait, not on the server's speed); the last figure read.
long residentOnceBelow(pid_t pid, long kib, int guardMs) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    long resident = harness::residentKiB(pid);
    while (resident >= kib && std::chrono::steady_clock::now() < guard) {
        ::poll(nullptr, 0, 50);
        resident = harness::residentKiB(pid);
    }
    return resident;
}

// 1,500 connections at once each ask /healthz twice and close: their buffers took tens of megabytes, which the
// server hands back once the flood is over, as after a burst of light calls, though /healthz never reaches a worker.
TEST(BackendClosing, AFloodOfHealthChecksGivesItsMemoryBack) {
    // The flood's connections are the test's descriptors too.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    constexpr int kConnections = 1500;
    ASSERT_GT(files.rlim_cur, static_cast<rlim_t>(kConnections + 64));

    test::ServedBackend backend("sqlite", "health-flood", {"--access-log", "/dev/null"}, kGuardMs);
    const std::string health =
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend.port()) + "\r\n\r\n";
    ASSERT_EQ(statusOf(harness::rawExchange(backend.port(), health)), 200);
    const long before = harness::residentKiB(backend.pid());
    long peak = before;
    {
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < kConnections; ++i)
            flood.push_back(std::make_unique<RawConnection>(backend.port(), "127.0.1." + std::to_string(1 + i % 200)));
        for (int round = 0; round < 2; ++round) {
            for (auto& connection : flood) ASSERT_TRUE(connection->send(health));
            for (auto& connection : flood) ASSERT_EQ(statusOf(connection->receiveReply(kGuardMs)), 200);
            peak = std::max(peak, harness::residentKiB(backend.pid()));
        }
    }
    if (!kMemoryJudged) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
    const long grown = peak - before;
    ASSERT_GT(grown, 16L * 1024) << "KiB: the flood should have cost tens of megabytes";
    // At most a quarter of the flood's memory stays.
    const long left = residentOnceBelow(backend.pid(), before + grown / 4, 30'000) - before;
    std::printf("a flood of /healthz: %ld KiB before, %ld KiB more at its peak, %ld KiB more after\n", before, grown,
                left);
    EXPECT_LT(left, grown / 4) << "KiB left of " << grown;
}

}  // namespace
}  // namespace backend
