// How plimset-backend reads requests off the wire and shares its connections: a request that could be read two
// ways, a body past the limit, methods an address does not take, a flood of silent connections from a few
// addresses, an access log moved away, a build of the server whose reads would bypass the screen. A real server
// process on loopback, on SQLite: nothing here reaches the database's engine.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BackendHarness.h"

namespace backend {
namespace {

using harness::BackendProcess;
using harness::RawConnection;
using harness::TemporaryDirectory;
using Clock = std::chrono::steady_clock;

constexpr std::size_t bodyLimit = 256 * 1024;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A server on SQLite in a folder of its own, with its access log there.
class Server {
public:
    explicit Server(const std::vector<std::string>& extra = {}, int fileLimit = 0) : folder_("plimset-reading") {
        unsetenv("PLIMSET_BACKEND_POSTGRES");
        unsetenv("PLIMSET_BACKEND_HOME");
        std::vector<std::string> arguments{
            "--data", (folder_.path() / "data").string(), "--access-log", accessLogPath().string(), "--threads", "4"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BackendProcess>(arguments, fileLimit);
    }
    // The server stops once every call has ended, and its heavy lane's books balance.
    ~Server() { EXPECT_EQ(process_->stop(), ""); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return process_->port(); }
    pid_t pid() const { return process_->pid(); }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
    std::filesystem::path accessLogPath() const { return folder_.path() / "access.log"; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TemporaryDirectory folder_;
    std::unique_ptr<BackendProcess> process_;
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The statuses of the replies in a stream of bytes, in order, each reply's end read from its Content-Length.
std::vector<int> statusesOf(const std::string& stream) {
    std::vector<int> out;
    std::size_t at = 0;
    while (stream.compare(at, 7, "HTTP/1.") == 0) {
        const auto end = stream.find("\r\n\r\n", at);
        if (end == std::string::npos) break;
        out.push_back(std::atoi(stream.c_str() + at + 9));
        const auto length = stream.substr(at, end - at).find("\r\nContent-Length: ");
        at = end + 4 + (length == std::string::npos ? 0 : std::strtoul(stream.c_str() + at + length + 18, nullptr, 10));
    }
    return out;
}

// The value of a reply's header, empty when it has none.
std::string headerOf(const std::string& reply, const std::string& name) {
    const auto head = reply.substr(0, reply.find("\r\n\r\n"));
    const auto start = head.find("\r\n" + name + ": ");
    if (start == std::string::npos) return "";
    const auto value = start + name.size() + 4;
    return head.substr(value, head.find("\r\n", value) - value);
}

std::size_t statusLinesIn(const std::string& stream) {
    std::size_t count = 0;
    for (auto at = stream.find("HTTP/1."); at != std::string::npos; at = stream.find("HTTP/1.", at + 1)) ++count;
    return count;
}

// Each shape of request whose body could be read two ways is followed by a second request on the same
// connection: a server that read the first one way and a proxy in front of it the other would answer it. Every
// such request gets one answer, and then the connection is closed; well-framed ones (the controls) get both.
TEST(BackendRequestReading, ARequestThatCouldBeReadTwoWaysGetsOneAnswerAndTheClose) {
    const Server server;
    const std::string post =
        "POST /leaderboardFriends2 HTTP/1.1\r\n" + server.host() + "Content-Type: application/json\r\n";
    const std::string body = R"({"data":null})";
    const std::string chunked = "d\r\n" + body + "\r\n0\r\n\r\n";
    const std::string second = "GET /healthz HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"a Content-Length (the control)", post + "Content-Length: 13\r\n\r\n" + body, {401, 200}},
        {"chunked (the control)", post + "Transfer-Encoding: Chunked\r\n\r\n" + chunked, {401, 200}},
        // Blanks around a field's value are optional whitespace: the length is its digits.
        {"a Content-Length with a blank after it", post + "Content-Length: 13 \r\n\r\n" + body, {401, 200}},
        {"a Content-Length with blanks and a tab after it",
         post + "Content-Length:  13 \t \r\n\r\n" + body,
         {401, 200}},
        {"two Content-Lengths", post + "Content-Length: 13\r\nContent-Length: 40\r\n\r\n" + body, {400}},
        {"one Content-Length twice", post + "Content-Length: 13\r\nContent-Length: 13\r\n\r\n" + body, {400}},
        {"Content-Length, then chunked",
         post + "Content-Length: 13\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
         {400}},
        {"chunked, then Content-Length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 13\r\n\r\n" + chunked,
         {400}},
        {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked, {400}},
        {"xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n" + chunked, {400}},
        {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked, {501}},
        {"two Transfer-Encoding headers",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
         {400}},
        {"a space before the colon", post + "Transfer-Encoding : chunked\r\n\r\n" + chunked, {400}},
        // Whose request it is could be read two ways too.
        {"our Host, then another", post + "Host: attacker.example\r\nContent-Length: 13\r\n\r\n" + body, {400}},
        {"another Host, then ours",
         "POST /leaderboardFriends2 HTTP/1.1\r\nHost: attacker.example\r\n" + server.host() +
             "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n" + body,
         {400}},
        {"a GET with our Host twice", "GET /healthz HTTP/1.1\r\n" + server.host() + server.host() + "\r\n", {400}},
        {"a GET with two Content-Lengths",
         "GET /healthz HTTP/1.1\r\n" + server.host() + "Content-Length: 0\r\nContent-Length: 40\r\n\r\n",
         {400}},
        // The library refuses a chunk size past 64 bits itself.
        {"a chunk size past 64 bits",
         post + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(16, 'F') + "\r\n",
         {413}},
    };
    for (const auto& [what, request, statuses] : cases) {
        SCOPED_TRACE(what);
        RawConnection connection(server.port());
        connection.send(request + second);
        const std::string reply = connection.receive(10'000);
        EXPECT_EQ(statusesOf(reply), statuses) << reply;
        EXPECT_EQ(statusLinesIn(reply), statuses.size()) << reply;
        EXPECT_TRUE(connection.closedWithin(1000));
        if (statuses.size() > 1 || statuses.front() == 413) continue;
        EXPECT_EQ(headerOf(reply, "Connection"), "close") << reply;
        EXPECT_NE(reply.find(R"("status":"INVALID_ARGUMENT")"), std::string::npos) << reply;
    }
}

// A header line folded onto the one before (obs-fold), a bare carriage return, or a Content-Length that is not
// plain digits, each carrying a second request as the body a proxy in front might read: every such request gets
// one refusal (one status line), its connection is closed, and the request behind it is never answered nor logged.
TEST(BackendRequestReading, AHeaderShapeReadTwoWaysGetsOneRefusalAndNothingAfterIt) {
    const Server server;
    const std::string smuggled = "GET /healthz HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n";
    const std::string length = std::to_string(smuggled.size());
    struct Shape {
        const char* what;
        std::string headers;
        std::string body;
    };
    const Shape shapes[] = {
        {"obs-fold after Content-Length (space)", "Content-Length: " + length + "\r\n x\r\n", ""},
        {"obs-fold after Content-Length (tab)", "Content-Length: " + length + "\r\n\tx\r\n", ""},
        {"obs-fold after Transfer-Encoding (space)", "Transfer-Encoding: chunked\r\n x\r\n", "0\r\n\r\n"},
        {"obs-fold after Transfer-Encoding (tab)", "Transfer-Encoding: chunked\r\n\tx\r\n", "0\r\n\r\n"},
        {"obs-fold after another header (space)", "X-Other: a\r\n Content-Length: " + length + "\r\n", ""},
        {"obs-fold after another header (tab)", "X-Other: a\r\n\tb\r\nContent-Length: " + length + "\r\n", ""},
        {"Content-Length folded onto its name", "Content-Length:\r\n " + length + "\r\n", ""},
        {"Content-Length: +N", "Content-Length: +" + length + "\r\n", ""},
        {"Content-Length: N, N", "Content-Length: " + length + ", " + length + "\r\n", ""},
        {"Content-Length: 0xN", "Content-Length: 0x2" + length + "\r\n", ""},
        {"a bare carriage return", "X-Other: a\rContent-Length: " + length + "\r\n", ""},
    };
    const std::string carriers[] = {
        "GET /healthz HTTP/1.1\r\n" + server.host(),
        "POST /signIn HTTP/1.1\r\n" + server.host() + "Content-Type: application/json\r\n",
    };
    std::size_t refused = 0;
    for (const auto& carrier : carriers) {
        for (const auto& [what, headers, body] : shapes) {
            SCOPED_TRACE(carrier.substr(0, carrier.find(' ', 4)) + ", " + what);
            RawConnection connection(server.port());
            connection.send(carrier + headers + "\r\n" + body + smuggled);
            const std::string reply = connection.receive(10'000);
            EXPECT_EQ(statusesOf(reply), std::vector<int>{400}) << reply;
            EXPECT_EQ(statusLinesIn(reply), 1u) << reply;
            EXPECT_EQ(headerOf(reply, "Connection"), "close") << reply;
            EXPECT_TRUE(connection.closedWithin(1000));
            ++refused;
        }
    }
    // One line per refusal, none for a request behind one. Each line is written before its reply leaves.
    const std::string log = fileText(server.accessLogPath());
    EXPECT_EQ(lineCount(log), refused) << log;
    EXPECT_EQ(log.find(" 200 "), std::string::npos) << log;
}

// The screen fails closed: a build of the server whose HTTP library reads its connections without passing the
// program's screened reads (here, one linked without them) checks at start that a request with a folded header line
// is refused, sees that it is not, and does not start, saying why; plain and over TLS.
TEST(BackendRequestReading, AServerWhoseReadsBypassTheScreenRefusesToStart) {
    TemporaryDirectory folder("plimset-unscreened");
    const std::string cert = (folder.path() / "cert.pem").string(), key = (folder.path() / "key.pem").string();
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + key +
                                " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::string> plain{"--data", (folder.path() / "plain").string(), "--port", "0"};
    std::vector<std::string> tls{
        "--data", (folder.path() / "tls").string(), "--port", "0", "--tls-cert", cert, "--tls-key", key};
    for (const auto& arguments : {plain, tls}) {
        SCOPED_TRACE(arguments.size() > 4 ? "TLS" : "plain");
        const auto refused = harness::runBackendToEnd(arguments, PLIMSET_BACKEND_UNSCREENED);
        EXPECT_EQ(refused.status, 1) << refused.errorOutput;
        EXPECT_NE(refused.errorOutput.find("refusing to start: the HTTP library's reads of its connections do not "
                                           "pass the request screen"),
                  std::string::npos)
            << refused.errorOutput;
    }
}

// A head (request line, headers and the blank line) of up to 16 KiB is served, whether in one long header line or
// in 100 short ones, and with a body after it; one byte more, or a 101st header line, is 431 and the connection
// closed.
TEST(BackendRequestReading, AHeadWithinItsLimitIsServedAndOnePastItRefused) {
    const Server server;
    constexpr std::size_t limit = 16 * 1024;
    const std::string body = R"({"data":null})";
    // A request whose head is `bytes` long with `lines` header lines.
    auto request = [&](bool post, std::size_t bytes, std::size_t lines) {
        std::string head =
            (post ? "POST /leaderboardFriends2 HTTP/1.1\r\n" : "GET /healthz HTTP/1.1\r\n") + server.host();
        if (post) head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        const std::size_t given = post ? 4 : 2;  // Host, Content-Type, Content-Length and the padding
        for (std::size_t i = given; i < lines; ++i) head += "X-" + std::to_string(i) + ": a\r\n";
        const std::size_t padding = bytes - head.size() - std::string("X-Pad: \r\n\r\n").size();
        return head + "X-Pad: " + std::string(padding, 'a') + "\r\n\r\n" + (post ? body : "");
    };
    struct Case {
        bool post;
        std::size_t bytes;
        std::size_t lines;
        int status;
    };
    const Case cases[] = {
        {false, limit - 1, 2, 200},   {false, limit, 2, 200},   {false, limit + 1, 2, 431},
        {false, limit - 1, 100, 200}, {false, limit, 100, 200}, {false, limit + 1, 100, 431},
        {true, limit, 4, 401},        {true, limit, 100, 401},  {true, limit + 1, 100, 431},
        {false, 4000, 101, 431},
    };
    for (const auto& [post, bytes, lines, status] : cases) {
        SCOPED_TRACE(std::string(post ? "POST, " : "GET, ") + std::to_string(bytes) + " bytes, " +
                     std::to_string(lines) + " header lines");
        RawConnection connection(server.port());
        connection.send(request(post, bytes, lines));
        const std::string reply = connection.receiveReply(10'000);
        EXPECT_EQ(statusesOf(reply), std::vector<int>{status}) << reply.substr(0, 300);
        if (status == 431) {
            EXPECT_EQ(headerOf(reply, "Connection"), "close") << reply;
            EXPECT_TRUE(connection.closedWithin(1000));
        }
    }
}

// A body is refused as soon as it is known to pass 256 KiB: announced, before a byte of it is read (413, the
// connection closed); chunked, the moment it passes (the library takes no reply in the middle of a body, so the
// connection is closed unanswered). The sender of an endless body finds the connection gone once the socket
// buffers between them have filled: what it managed to send is the server's reading, and the server read no
// further. The processor time the server spent on it is printed, not judged. A chunk announced as 2^64 - 1 bytes
// is counted the same way as its bytes arrive.
TEST(BackendRequestReading, ABodyPastTheLimitIsCutAtOnce) {
    const Server server;
    const std::string head = "POST /signIn HTTP/1.1\r\n" + server.host() + "Content-Type: application/json\r\n";
    const std::string data(64 * 1024, 'x');
    struct Case {
        const char* what;
        std::string head;
        std::string piece;
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"endless chunks", head + "Transfer-Encoding: chunked\r\n\r\n", "10000\r\n" + data + "\r\n", {}},
        {"one chunk of 2^64 - 1 bytes",
         head + "Transfer-Encoding: chunked\r\n\r\n" + std::string(16, 'F') + "\r\n",
         data,
         {}},
        {"a terabyte announced", head + "Content-Length: 1099511627776\r\n\r\n", data, {413}},
    };
    for (const auto& [what, start, piece, statuses] : cases) {
        SCOPED_TRACE(what);
        const double cpuBefore = harness::cpuSeconds(server.pid());
        RawConnection connection(server.port());
        bool open = connection.send(start);
        std::string reply;
        std::size_t sent = 0;
        std::optional<Clock::time_point> passed;
        // At most a gibibyte, which the old server read in about a second.
        while (open && sent < (std::size_t{1} << 30)) {
            open = connection.send(piece);
            if (open) sent += piece.size();
            if (!passed && sent > bodyLimit) passed = Clock::now();
            reply += connection.receive(0);
        }
        const long long cutAfter = passed ? millisecondsSince(*passed) : 0;
        // Whatever the server answers comes before it closes the connection: read to the close (guarded).
        reply += connection.receive(60'000);
        EXPECT_TRUE(connection.closedWithin(5000));
        const double cpu = harness::cpuSeconds(server.pid()) - cpuBefore;
        // What was sent beyond the limit fitted in the buffers of the two sockets (at most 36 MiB here): the
        // server read no further.
        EXPECT_LT(sent, bodyLimit + (64u << 20)) << "bytes";
        EXPECT_EQ(statusesOf(reply), statuses) << reply.substr(0, 300);
        std::cout << what << ": " << sent / 1024 << " KiB sent, the connection gone " << cutAfter
                  << " ms after the limit, " << cpu << " s of the server's processor\n";
    }
    // The server serves on; the bodies cut off show in the access log without a status.
    RawConnection after(server.port());
    after.send("GET /healthz HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n");
    EXPECT_EQ(statusesOf(after.receive(10'000)), std::vector<int>{200});
    const std::string log = fileText(server.accessLogPath());
    EXPECT_NE(log.find("POST /signIn - "), std::string::npos) << log;
    EXPECT_NE(log.find("POST /signIn 413 "), std::string::npos) << log;
}

// A method an address does not take is answered 405 with the methods it does take; a path no method takes is
// 404. The invitation page may not be framed by another site.
TEST(BackendRequestReading, AnAddressTakesItsOwnMethods) {
    const Server server;
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        {"DELETE", "/healthz", 405, "GET, HEAD"},
        {"POST", "/healthz", 405, "GET, HEAD"},
        {"PUT", "/signIn", 405, "POST"},
        {"GET", "/signIn", 405, "POST"},
        {"OPTIONS", "/invite/a/b", 405, "GET, HEAD"},
        {"BREW", "/userSaveWorkouts", 405, "POST"},
        {"PATCH", "/no/such/path", 404, ""},
        {"GET", "/healthz", 200, ""},
    };
    for (const auto& [method, path, status, allow] : cases) {
        SCOPED_TRACE(std::string(method) + " " + path);
        const std::string reply = harness::rawExchange(
            server.port(), std::string(method) + " " + path + " HTTP/1.1\r\n" + server.host() +
                               "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        EXPECT_EQ(statusesOf(reply), std::vector<int>{status}) << reply;
        EXPECT_EQ(headerOf(reply, "Allow"), allow) << reply;
        if (status == 405) {
            EXPECT_NE(reply.find(R"("status":"INVALID_ARGUMENT")"), std::string::npos) << reply;
        }
    }
    const std::string page = harness::rawExchange(
        server.port(), "GET /invite/a/b HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n");
    EXPECT_EQ(statusesOf(page), std::vector<int>{404}) << page;
    EXPECT_EQ(headerOf(page, "Content-Security-Policy"),
              "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
}

// SIGHUP makes the server open its access log file again, so that a rotation that moved the file away takes
// effect: lines go to the moved file until then (each written before its reply leaves) and to the new one
// after, and none is lost.
TEST(BackendRequestReading, TheAccessLogIsReopenedOnSighup) {
    const Server server;
    auto health = [&] {
        return statusesOf(harness::rawExchange(
            server.port(), "GET /healthz HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n"));
    };
    ASSERT_EQ(health(), std::vector<int>{200});
    const auto moved = server.folder() / "access.log.1";
    std::filesystem::rename(server.accessLogPath(), moved);
    ASSERT_EQ(kill(server.pid(), SIGHUP), 0);
    int requests = 1;
    const auto start = Clock::now();
    do {
        ASSERT_EQ(health(), std::vector<int>{200});
        ++requests;
    } while (lineCount(fileText(server.accessLogPath())) == 0 && millisecondsSince(start) < 10'000);
    EXPECT_EQ(lineCount(fileText(server.accessLogPath())), 1u);
    EXPECT_EQ(lineCount(fileText(moved)) + 1, static_cast<std::size_t>(requests));
    EXPECT_NE(fileText(server.accessLogPath()).find("GET /healthz 200 "), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(server.accessLogPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A second rotation works the same way, and the server still stops on SIGTERM (the harness's).
    std::filesystem::remove(moved);
    std::filesystem::rename(server.accessLogPath(), moved);
    ASSERT_EQ(kill(server.pid(), SIGHUP), 0);
    const auto again = Clock::now();
    do {
        ASSERT_EQ(health(), std::vector<int>{200});
    } while (lineCount(fileText(server.accessLogPath())) == 0 && millisecondsSince(again) < 10'000);
    EXPECT_EQ(lineCount(fileText(server.accessLogPath())), 1u);
}

// 12 addresses each hold their cap of 128 silent connections, opening a new one whenever the server closes one,
// on a server with 1,024 open files (room for 896 connections). Before, the server stopped taking connections
// at its limit and a caller from another address waited in the listen queue until silent connections timed out
// (the 20 s request deadline); now the idlest connections make room, and the caller is answered while the
// flood holds.
TEST(BackendFairness, AFreshCallerIsAnsweredWhileTwelveAddressesHoldTheirCap) {
    constexpr int addresses = 12;
    constexpr int perAddress = 128;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2048) GTEST_SKIP() << "the test holds 1,536 connections: it needs 2,048 open files";
    const Server server({"--connections-per-address", std::to_string(perAddress)}, 1024);
    auto addressOf = [](std::size_t connection) { return "127.0.0." + std::to_string(2 + connection / perAddress); };

    std::vector<std::unique_ptr<RawConnection>> flood;
    for (std::size_t i = 0; i < addresses * perAddress; ++i)
        flood.push_back(std::make_unique<RawConnection>(server.port(), addressOf(i)));
    std::atomic<bool> stop{false};
    std::mutex reopenedMutex;
    std::condition_variable reopenedChanged;
    int reopened = 0;
    std::thread keeper([&] {
        std::vector<pollfd> ready(flood.size());
        while (!stop) {
            for (std::size_t i = 0; i < flood.size(); ++i) ready[i] = {flood[i]->descriptor(), POLLIN, 0};
            if (poll(ready.data(), ready.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < flood.size() && !stop; ++i) {
                if (ready[i].revents == 0) continue;
                try {
                    flood[i] = std::make_unique<RawConnection>(server.port(), addressOf(i));
                    std::lock_guard lock(reopenedMutex);
                    ++reopened;
                    reopenedChanged.notify_all();
                } catch (const std::exception&) {
                }
            }
        }
    });

    std::vector<long long> latencies;
    for (int call = 0; call < 5; ++call) {
        const auto start = Clock::now();
        RawConnection fresh(server.port(), "127.0.0.20");
        fresh.send("GET /healthz HTTP/1.1\r\n" + server.host() + "Connection: close\r\n\r\n");
        // Generous: well short of the request deadline, which is what the caller waited for before.
        const std::string reply = fresh.receive(15'000);
        latencies.push_back(millisecondsSince(start));
        EXPECT_EQ(statusesOf(reply), std::vector<int>{200}) << reply;
    }
    // The flood met the server's limit: the keeper sees a connection the server closed, and opens another (on a
    // busy machine it may do so only after the calls were answered).
    {
        std::unique_lock lock(reopenedMutex);
        EXPECT_TRUE(reopenedChanged.wait_for(lock, std::chrono::seconds(60), [&] { return reopened > 0; }))
            << "the flood never met the server's limit";
    }
    stop = true;
    keeper.join();
    std::cout << "a fresh caller answered in";
    for (const long long latency : latencies) std::cout << " " << latency << " ms";
    std::cout << " while the flood re-opened " << reopened << " connections\n";
}

}  // namespace
}  // namespace backend
