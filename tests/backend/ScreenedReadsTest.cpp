// The program's reads of the HTTP library's connections (ScreenedReads.h), in the test's own process: a read of a
// registered socket passes its reader, and one with a flag that would hand the screen bytes it is handed again (a
// peek) or bytes from beside the stream is refused and never reaches the screen. And the server's check at start
// that its reads pass the screen, on a server in the test's process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BackendHarness.h"
#include "Clock.h"
#include "Database.h"
#include "HttpServer.h"
#include "ScreenedReads.h"
#include "Service.h"
#include "Store.h"

namespace backend {
namespace {

// Hands on what the client sent, and counts the reads it was asked for.
struct CountingReader final : ScreenedReader {
    int reads = 0;
    ssize_t read(char* buffer, std::size_t length, ReadClient readClient, void* context, Outcome&) override {
        ++reads;
        return readClient(context, buffer, length);
    }
    std::size_t pending() const override { return 0; }
};

class ScreenedReads : public ::testing::Test {
protected:
    ScreenedReads() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
        screenSocketReads(ends_[0], &reader_);
    }
    ~ScreenedReads() override {
        screenSocketReads(ends_[0], nullptr);
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    int ends_[2] = {-1, -1};
    CountingReader reader_;
};

TEST_F(ScreenedReads, AReadThatWouldSeeBytesTwiceIsRefusedBeforeTheScreen) {
    ASSERT_EQ(::send(ends_[1], "abcdef", 6, 0), 6);
    char buffer[8] = {};
    const int refused[] = {MSG_PEEK, MSG_PEEK | MSG_DONTWAIT, MSG_OOB, MSG_TRUNC, MSG_ERRQUEUE};
    for (const int flags : refused) {
        SCOPED_TRACE(flags);
        errno = 0;
        EXPECT_EQ(::recv(ends_[0], buffer, 3, flags), -1);
        EXPECT_EQ(errno, EOPNOTSUPP);
    }
    EXPECT_EQ(reader_.reads, 0);
    // Flags that only change how long a read waits pass the screen, and every byte is read once.
    EXPECT_EQ(::recv(ends_[0], buffer, 3, MSG_DONTWAIT), 3);
    EXPECT_EQ(::recv(ends_[0], buffer + 3, 3, MSG_WAITALL | MSG_DONTWAIT), 3);
    EXPECT_EQ(std::string(buffer), "abcdef");
    EXPECT_EQ(reader_.reads, 2);
}

TEST_F(ScreenedReads, ASocketNotRegisteredIsReadPlainly) {
    screenSocketReads(ends_[0], nullptr);
    ASSERT_EQ(::send(ends_[1], "abc", 3, 0), 3);
    char buffer[4] = {};
    EXPECT_EQ(::recv(ends_[0], buffer, 3, MSG_PEEK), 3);
    EXPECT_EQ(::recv(ends_[0], buffer, 3, 0), 3);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(reader_.reads, 0);
}

int statusOf(const std::string& reply) { return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0; }

// The check at start goes through the running server on a connection of its own, which counts under no client
// address's cap: with every connection 127.0.0.1 may hold taken before the check runs (as by a crowd of local
// clients the moment the port opens), the server starts all the same, and the cap still holds for them.
TEST(ScreenCheckAtStart, StartsWithLoopbacksConnectionsAllTaken) {
    harness::TemporaryDirectory folder("plimset-screen-check-test");
    ConnectionPool pool(
        Engine::sqlite, [path = (folder.path() / "backend.sqlite").string()] { return openSqlite(path); }, 2);
    Store store(pool);
    const auto clock = systemClock();
    Service service(store, *clock);
    HttpSettings settings;
    settings.workers = 2;
    settings.connectionsPerAddress = 2;
    settings.accessLogFile = (folder.path() / "access.log").string();
    std::vector<std::unique_ptr<harness::RawConnection>> crowd;
    const auto keptAlive = [](int port) {
        return "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    };
    settings.beforeScreenCheck = [&](int port) {
        // Each answered and kept open: the server holds both before its check comes.
        for (int i = 0; i < 2; ++i) {
            crowd.push_back(std::make_unique<harness::RawConnection>(port, "127.0.0.1"));
            ASSERT_TRUE(crowd.back()->send(keptAlive(port)));
            ASSERT_EQ(statusOf(crowd.back()->receiveReply(30'000)), 200) << "connection " << i;
        }
    };
    HttpServer server(settings, service, *clock, [](std::int64_t) { return true; });
    std::string message;
    ASSERT_TRUE(server.start(message)) << message;
    ASSERT_EQ(crowd.size(), 2u);
    harness::RawConnection third(server.port(), "127.0.0.1");
    EXPECT_TRUE(third.closedWithin(10'000)) << "127.0.0.1 holds its cap";
    harness::RawConnection other(server.port(), "127.0.0.2");
    ASSERT_TRUE(other.send(keptAlive(server.port())));
    EXPECT_EQ(statusOf(other.receiveReply(30'000)), 200);
    server.stop();
}

}  // namespace
}  // namespace backend
