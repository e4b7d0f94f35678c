// The HTTP layer's rules on their own: which Host headers name the server, which bodies count as JSON, how a
// body is delimited, which methods a path takes, what the access log shows of a path, how the per-address limits
// count (IPv6 per /64 and per /48, in bounded tables), which connections make room, how long a refused caller's next
// heavy calls wait, and what the invitation page escapes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdio>
#include <tuple>

#include "HttpRules.h"

namespace backend {
namespace {

TEST(HostRule, OnlyTheServersOwnNamesAndAddressesPass) {
    const HostRule loopback{"127.0.0.1", 8787, {"plimset.example.org"}};
    const HostRule v6{"::1", 8787, {}};
    const HostRule everywhere{"0.0.0.0", 443, {}};
    struct Case {
        const HostRule* rule;
        const char* local;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {&loopback, "127.0.0.1", "127.0.0.1:8787", true},
        {&loopback, "127.0.0.1", "127.0.0.1", true},
        {&loopback, "127.0.0.1", "LOCALHOST:8787", true},
        {&loopback, "127.0.0.1", "plimset.example.org", true},
        {&loopback, "127.0.0.1", "Plimset.Example.Org.:443", true},
        {&loopback, "127.0.0.1", "127.0.0.1:8788", false},
        {&loopback, "127.0.0.1", "localhost:80", false},
        {&loopback, "127.0.0.1", "attacker.example:8787", false},
        {&loopback, "127.0.0.1", "plimset.example.org.attacker.example", false},
        {&loopback, "127.0.0.1", "", false},
        {&loopback, "127.0.0.1", ":8787", false},
        {&loopback, "127.0.0.1", "127.0.0.1:8787:1", false},
        {&loopback, "127.0.0.1", "127.0.0.1:87a7", false},
        {&loopback, "127.0.0.1", "[::1]:8787", false},
        {&v6, "::1", "[::1]:8787", true},
        {&v6, "::1", "localhost:8787", true},
        {&v6, "::1", "[::1", false},
        {&everywhere, "203.0.113.5", "203.0.113.5", true},
        {&everywhere, "203.0.113.5", "203.0.113.5:443", true},
        {&everywhere, "203.0.113.5", "198.51.100.7", false},
        {&everywhere, "203.0.113.5", "0.0.0.0", false},
        {&everywhere, "203.0.113.5", "localhost", false},  // not reached on loopback
    };
    for (const auto& [rule, local, host, allowed] : cases) {
        EXPECT_EQ(hostAllowed(*rule, host, local), allowed) << host << " at " << local;
    }
}

TEST(HttpRules, OnlyJsonBodiesPass) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;charset=UTF-8", true},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"", false},
        {"application/jsonp", false},
        {"application/json-seq", false},
    };
    for (const auto& [type, json] : cases) EXPECT_EQ(isJsonContentType(type), json) << type;
}

// A body has one reading or the request is refused: 400, or 501 for a coding the server does not implement.
TEST(HttpRules, ABodyIsDelimitedOneWayOrRefused) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const Headers host{{"Host", "127.0.0.1"}};
    struct Case {
        const char* what;
        Headers headers;
        int status;  // 0: read
    };
    const Case cases[] = {
        {"no body", host, 0},
        {"a Content-Length", {{"Host", "x"}, {"content-length", " 12 "}}, 0},
        {"chunked", {{"Transfer-Encoding", "Chunked"}}, 0},
        {"two Content-Lengths", {{"Content-Length", "2"}, {"Content-Length", "40"}}, 400},
        {"one Content-Length twice", {{"Content-Length", "2"}, {"CONTENT-LENGTH", "2"}}, 400},
        {"a list for a Content-Length", {{"Content-Length", "2, 2"}}, 400},
        {"a signed Content-Length", {{"Content-Length", "+2"}}, 400},
        {"an empty Content-Length", {{"Content-Length", ""}}, 400},
        {"Content-Length and chunked", {{"Content-Length", "2"}, {"Transfer-Encoding", "chunked"}}, 400},
        {"chunked and Content-Length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "2"}}, 400},
        {"two Transfer-Encodings", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, 400},
        {"chunked, identity", {{"Transfer-Encoding", "chunked, identity"}}, 400},
        {"chunked twice in one list", {{"Transfer-Encoding", "chunked, chunked"}}, 400},
        {"xchunked", {{"Transfer-Encoding", "xchunked"}}, 400},
        {"identity", {{"Transfer-Encoding", "identity"}}, 400},
        {"an empty coding", {{"Transfer-Encoding", "gzip,,chunked"}}, 400},
        {"chunked with a parameter", {{"Transfer-Encoding", "chunked;x=1"}}, 400},
        {"a space before the colon", {{"Transfer-Encoding ", "chunked"}}, 400},
        {"a header name with a control character", {{"X-\x01", "a"}}, 400},
        {"two Host headers", {{"Host", "127.0.0.1"}, {"Host", "attacker.example"}}, 400},
        {"one Host twice", {{"Host", "127.0.0.1"}, {"HOST", "127.0.0.1"}}, 400},
        {"gzip, chunked", {{"Transfer-Encoding", "gzip, chunked"}}, 501},
        {"Identity , chunked", {{"Transfer-Encoding", "Identity , chunked"}}, 501},
    };
    for (const auto& [what, headers, status] : cases) {
        const auto refused = framingRefusal(headers);
        EXPECT_EQ(refused ? refused->status : 0, status) << what;
        if (refused) {
            EXPECT_EQ(refused->error.code, Code::invalidArgument) << what;
        }
    }
}

// What the library is given of a connection's bytes, the request refused and why, and whether the connection is
// cut; the same whether the bytes come all at once or one by one.
struct Screened {
    std::string given;
    std::optional<std::size_t> request;
    int status = 0;
    bool cut = false;
};
Screened screened(const std::string& bytes) {
    Screened whole;
    RequestScreen screen;
    screen.take(bytes, whole.given);
    if (screen.refused()) {
        whole.request = screen.refused()->request;
        whole.status = screen.refused()->refusal.status;
    }
    whole.cut = screen.cut();
    RequestScreen bytewise;
    std::string given;
    for (const char c : bytes) bytewise.take(std::string_view(&c, 1), given);
    EXPECT_EQ(given, whole.given);
    EXPECT_EQ(bytewise.refused().has_value(), whole.request.has_value());
    EXPECT_EQ(bytewise.cut(), whole.cut);
    return whole;
}

// The library is given whole requests with one reading, and of the first that could be read two ways, its
// request line and the header lines that passed, then the end of its head: never a byte after it.
TEST(RequestScreen, TheLibraryGetsOnlyLinesThatPassed) {
    const std::string get = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string post = "POST /signIn HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string next = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string given;  // empty: all of `bytes`
        std::optional<std::size_t> request;
        int status;
    };
    const Case cases[] = {
        {"two requests", get + "\r\n" + next, "", std::nullopt, 0},
        {"blank lines before, LF endings", "\r\n\n" + get + "X: 1\n\n" + next, "", std::nullopt, 0},
        {"a Content-Length body, then a request", post + "Content-Length: 48\r\n\r\n" + std::string(48, ' ') + next, "",
         std::nullopt, 0},
        {"a Content-Length with blanks and a tab after it, then a request",
         post + "Content-Length:  48 \t\r\n\r\n" + std::string(48, ' ') + next,
         post + "Content-Length: 48\r\n\r\n" + std::string(48, ' ') + next, std::nullopt, 0},
        {"chunks with an extension, trailers, then a request",
         post + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\n0123456789\n0\r\nT: 1\r\n\r\n" + next, "",
         std::nullopt, 0},
        {"obs-fold after Content-Length (space)", get + "Content-Length: 44\r\n x\r\n\r\n" + next,
         get + "Content-Length: 44\r\n\r\n", 0, 400},
        {"obs-fold after Content-Length (tab)", get + "Content-Length: 44\r\n\tx\r\n\r\n" + next,
         get + "Content-Length: 44\r\n\r\n", 0, 400},
        {"obs-fold after Transfer-Encoding", post + "Transfer-Encoding: chunked\r\n , identity\r\n\r\n0\r\n\r\n",
         post + "Transfer-Encoding: chunked\r\n\r\n", 0, 400},
        {"obs-fold after another header", get + "X-Other: a\r\n\tb\r\n\r\n", get + "X-Other: a\r\n\r\n", 0, 400},
        {"Content-Length folded onto its name", get + "Content-Length:\r\n 44\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"obs-fold in the second request", next + get + "X: a\r\n b\r\n\r\n", next + get + "X: a\r\n\r\n", 1, 400},
        {"Content-Length: +N", get + "Content-Length: +44\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"Content-Length: N, N", get + "Content-Length: 44, 44\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"Content-Length: 0x2C", get + "Content-Length: 0x2C\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"two Content-Lengths", get + "Content-Length: 4\r\nContent-Length: 44\r\n\r\n",
         get + "Content-Length: 4\r\n\r\n", 0, 400},
        {"a Content-Length over the body limit", post + "Content-Length: 262145\r\n\r\n", post + "\r\n", 0, 413},
        {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", post + "\r\n", 0, 501},
        {"a bare carriage return", get + "X: a\rContent-Length: 44\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"a header line without a colon", get + "Content-Length 44\r\n\r\n" + next, get + "\r\n", 0, 400},
        {"a request line with a bare carriage return", "GET /\rx HTTP/1.1\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: refused\r\n\r\n", 0, 400},
    };
    for (const auto& [what, bytes, given, request, status] : cases) {
        SCOPED_TRACE(what);
        const Screened result = screened(bytes);
        EXPECT_EQ(result.given, given.empty() ? bytes : given);
        EXPECT_EQ(result.request, request);
        EXPECT_EQ(result.status, status);
        EXPECT_FALSE(result.cut);
    }
}

// A head of up to 16 KiB and 100 header lines is read whatever its lines' lengths; one byte or line more is 431.
TEST(RequestScreen, AHeadPastItsLimitIsRefusedAndOneWithinItRead) {
    // A head of `bytes` bytes in all, with `lines` header lines.
    auto head = [](std::size_t bytes, std::size_t lines) {
        std::string out = "GET /healthz HTTP/1.1\r\n";
        for (std::size_t i = 1; i < lines; ++i) out += "X-" + std::to_string(i) + ": a\r\n";
        const std::size_t rest = bytes - out.size() - std::string("X-Pad: \r\n\r\n").size();
        return out + "X-Pad: " + std::string(rest, 'a') + "\r\n\r\n";
    };
    for (const std::size_t lines : {std::size_t{1}, std::size_t{10}, RequestScreen::kHeaderLines}) {
        SCOPED_TRACE(lines);
        for (const std::size_t bytes : {RequestScreen::kHeadBytes - 1, RequestScreen::kHeadBytes}) {
            const Screened result = screened(head(bytes, lines) + head(200, 2));
            EXPECT_EQ(result.request, std::nullopt) << bytes;
        }
        const Screened past = screened(head(RequestScreen::kHeadBytes + 1, lines));
        EXPECT_EQ(past.request, 0u);
        EXPECT_EQ(past.status, 431);
    }
    const Screened tooMany = screened(head(4000, RequestScreen::kHeaderLines + 1));
    EXPECT_EQ(tooMany.status, 431);
    // A request line past the limit: the library is given a request of the screen's own.
    const Screened longLine = screened(head(200, 1) + "GET /" + std::string(RequestScreen::kHeadBytes, 'a'));
    EXPECT_EQ(longLine.request, 1u);
    EXPECT_EQ(longLine.status, 431);
    EXPECT_EQ(longLine.given, head(200, 1) + "GET / HTTP/1.1\r\nHost: refused\r\n\r\n");
}

// A chunked body framed in any but the plain way ends the connection; a chunk size past 64 bits is given on for the
// library to refuse, and nothing after it.
TEST(RequestScreen, ChunksAreFramedOneWayOrTheConnectionEnds) {
    const std::string head =
        "POST /signIn HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: "
        "chunked\r\n\r\n";
    const std::string next = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const char* body : {"5 \r\nhello\r\n0\r\n\r\n", "5\r\nhelloX\r\n0\r\n\r\n", "5\rhello\r\n0\r\n\r\n",
                             "-5\r\nhello\r\n0\r\n\r\n", "\r\n", "0\r\nT: a\rb\r\n\r\n"}) {
        SCOPED_TRACE(body);
        const Screened result = screened(head + body + next);
        EXPECT_TRUE(result.cut);
        EXPECT_EQ(result.given.find(next), std::string::npos);
    }
    const Screened huge = screened(head + "1" + std::string(16, 'F') + "\r\n" + std::string(100, 'x') + next);
    EXPECT_FALSE(huge.cut);
    EXPECT_EQ(huge.given, head + "1" + std::string(16, 'F') + "\r\n");
}

TEST(HttpRules, EachPathTakesItsMethods) {
    const std::pair<const char*, const char*> cases[] = {
        {"/signIn", "POST"},
        {"/healthz", "GET, HEAD"},
        {"/invite/a/b", "GET, HEAD"},
        {"/invite/", "GET, HEAD"},
        {"/", ""},
        {"/a/b", ""},
        {"/../etc/passwd", ""},
        {"*", ""},
        {"127.0.0.1:80", ""},
    };
    for (const auto& [path, methods] : cases) EXPECT_EQ(allowedMethods(path), methods) << path;
}

sockaddr_storage v4(const char* text) {
    sockaddr_storage out{};
    auto& address = reinterpret_cast<sockaddr_in&>(out);
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return out;
}

sockaddr_storage v6(const std::string& text) {
    sockaddr_storage out{};
    auto& address = reinterpret_cast<sockaddr_in6&>(out);
    address.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &address.sin6_addr), 1) << text;
    return out;
}

std::string keyOf(const sockaddr_storage& address) { return addressKey(reinterpret_cast<const sockaddr*>(&address)); }

// IPv4 counts per address (also when it arrives as an IPv4-mapped IPv6 address); IPv6 per /64, and its costly
// requests also per /48.
TEST(HttpRules, AddressesAreCountedPerIpv4AddressAndIpv6Network) {
    const std::tuple<sockaddr_storage, const char*, const char*> cases[] = {
        {v4("127.0.0.2"), "127.0.0.2", ""},
        {v4("203.0.113.7"), "203.0.113.7", ""},
        {v6("::ffff:203.0.113.7"), "203.0.113.7", ""},
        {v6("2001:db8:1:2::1"), "2001:db8:1:2::/64", "2001:db8:1::/48"},
        {v6("2001:db8:1:2:ffff:ffff:ffff:ffff"), "2001:db8:1:2::/64", "2001:db8:1::/48"},
        {v6("2001:db8:1:3::1"), "2001:db8:1:3::/64", "2001:db8:1::/48"},
        {v6("2001:db8:1:ffff::1"), "2001:db8:1:ffff::/64", "2001:db8:1::/48"},
        {v6("2001:db8:2:3::1"), "2001:db8:2:3::/64", "2001:db8:2::/48"},
        {v6("::1"), "::/64", "::/48"},
    };
    for (const auto& [address, key, network] : cases) {
        EXPECT_EQ(keyOf(address), key);
        EXPECT_EQ(networkKey(reinterpret_cast<const sockaddr*>(&address)), network) << key;
    }
}

// 139 connections from as many addresses of one /64 are capped like one address's; another /64 and IPv4
// addresses keep their own caps. A place frees when a connection closes, and a place admitted for a connection
// that was never set up frees after 10 s.
TEST(HttpRules, ConnectionsAreCappedPerAddressKey) {
    using std::chrono::seconds;
    ConnectionTable table(128, 100000);
    const ConnectionTable::Time now{};
    std::vector<std::unique_ptr<int>> ids;
    auto connect = [&](const sockaddr_storage& address) {
        const std::string key = keyOf(address);
        if (!table.admit(key, now)) return false;
        ids.push_back(std::make_unique<int>());
        std::vector<ConnectionTable::Id> leaving;
        table.open(ids.back().get(), key, now, leaving);
        EXPECT_TRUE(leaving.empty());
        return true;
    };
    int admitted = 0;
    for (int i = 0; i < 139; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "2001:db8:0:7:%x:%x::%x", (i * 7919) & 0xffff, i, i + 1);
        admitted += connect(v6(text)) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 128);
    EXPECT_EQ(table.held("2001:db8:0:7::/64"), 128u);
    EXPECT_TRUE(connect(v6("2001:db8:0:8::1")));
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(connect(v4("127.0.0.2")));
    EXPECT_FALSE(connect(v4("127.0.0.2")));
    EXPECT_FALSE(connect(v6("::ffff:127.0.0.2")));
    EXPECT_TRUE(connect(v4("127.0.0.3")));
    table.close(ids.front().get());  // an admitted one of the /64
    EXPECT_TRUE(connect(v6("2001:db8:0:7::99")));
    EXPECT_FALSE(connect(v6("2001:db8:0:7::9a")));

    // Places admitted count until their connections are set up.
    ConnectionTable small(2, 100000);
    EXPECT_TRUE(small.admit("a", now));
    EXPECT_TRUE(small.admit("a", now));
    EXPECT_FALSE(small.admit("a", now + seconds(10)));
    EXPECT_EQ(small.held("a"), 2u);
    int one = 0;
    std::vector<ConnectionTable::Id> leaving;
    small.open(&one, "a", now + seconds(10), leaving);
    EXPECT_EQ(small.held("a"), 2u);
    EXPECT_TRUE(small.admit("a", now + seconds(11)));  // the other place was never taken
    EXPECT_FALSE(small.admit("a", now + seconds(11)));

    ConnectionTable uncapped(0, 100000);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(uncapped.admit("a", now));

    // Connections from 100,000 addresses over 20 s that were never set up are forgotten with their age, not only
    // when the same address comes again.
    ConnectionTable flooded(128, 100000);
    for (int i = 0; i < 100000; ++i) EXPECT_TRUE(flooded.admit("k" + std::to_string(i), now + seconds(i / 5000)));
    EXPECT_EQ(flooded.keysKept(), 55000u);  // those of the last 10 s
    EXPECT_TRUE(flooded.admit("fresh", now + seconds(40)));
    EXPECT_EQ(flooded.keysKept(), 1u);
}

// Past the room, a new connection makes the longest idle go, never one whose request is under way; a leaving
// connection still counts against its address until it closes.
TEST(HttpRules, TheIdlestConnectionsMakeRoom) {
    using std::chrono::seconds;
    ConnectionTable table(3, 4);
    const ConnectionTable::Time t0{};
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    std::vector<ConnectionTable::Id> leaving;
    table.open(&a, "x", t0, leaving);
    table.open(&b, "x", t0 + seconds(1), leaving);
    table.open(&c, "y", t0 + seconds(2), leaving);
    table.open(&d, "y", t0 + seconds(3), leaving);
    EXPECT_TRUE(leaving.empty());
    table.active(&a, t0 + seconds(4));         // a spoke last: b is now the idlest
    table.serving(&b, true, t0 + seconds(4));  // but b's request is under way: c goes instead
    table.open(&e, "z", t0 + seconds(5), leaving);
    EXPECT_EQ(leaving, (std::vector<ConnectionTable::Id>{&c}));
    EXPECT_EQ(table.staying(), 4u);
    EXPECT_EQ(table.held("y"), 2u);                   // c counts against its address until it closes
    EXPECT_TRUE(table.admit("y", t0 + seconds(5)));   // a third place
    EXPECT_FALSE(table.admit("y", t0 + seconds(5)));  // c still holds one
    leaving.clear();
    table.serving(&b, false, t0 + seconds(6));  // answered: idle from now on
    table.open(&f, "y", t0 + seconds(7), leaving);
    EXPECT_EQ(leaving, (std::vector<ConnectionTable::Id>{&d}));
    leaving.clear();
    table.close(&c);
    table.close(&d);
    EXPECT_EQ(table.held("y"), 1u);
    table.open(&g, "z", t0 + seconds(8), leaving);
    EXPECT_EQ(leaving, (std::vector<ConnectionTable::Id>{&a}));
    EXPECT_EQ(table.staying(), 4u);
}

TEST(HttpRules, LoggedPathsHoldNoTokens) {
    const std::pair<std::string, const char*> cases[] = {
        {"/signIn", "/signIn"},
        {"/healthz", "/healthz"},
        {"/invite/KZ4pfS2vW3fgoOqtlKS4/secret-token", "/invite/-/-"},
        {"/invite/", "/invite/-/-"},
        {"/secret-token/x", "/..."},
        {"/a b\n\x1b[31m", "/..."},
        {"/../etc/passwd", "/..."},
        {"/" + std::string(65, 'x'), "/..."},
        {"/", "/..."},
    };
    for (const auto& [path, logged] : cases) EXPECT_EQ(loggedPath(path), logged) << path;
    EXPECT_EQ(accessLogLine("2024-03-05T22:30:00.000Z", "POST", "/signIn", 429, 3, 120),
              "2024-03-05T22:30:00.000Z POST /signIn 429 3ms 120B");
    EXPECT_EQ(accessLogLine("-", "GE T", "/x", 0, 1000, 0), "- GE_T /x - 1000ms 0B");
}

TEST(HttpRules, RateLimiterCountsPerAddressWithinItsWindow) {
    RateLimiter limiter(2, 60000);
    struct Step {
        const char* address;
        std::int64_t now;
        std::optional<std::int64_t> wait;
    };
    const Step steps[] = {
        {"a", 1000, std::nullopt},  {"a", 2000, std::nullopt}, {"a", 3000, 58},
        {"b", 3000, std::nullopt},  {"a", 60999, 1},           {"a", 61000, std::nullopt},
        {"a", 61000, std::nullopt}, {"a", 61500, 60},          {"a", 500, std::nullopt},  // the clock went back
    };
    for (const auto& [address, now, wait] : steps) EXPECT_EQ(limiter.admit(address, now), wait) << address << now;
    RateLimiter off(0, 60000);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(off.admit("a", 0), std::nullopt);
}

// A request of `address` (numeric, IPv4 or IPv6) counted as the server counts it: per address key and network.
std::optional<std::int64_t> admitFrom(RateLimiter& limiter, const std::string& address, std::int64_t now) {
    const sockaddr_storage storage = address.find(':') == std::string::npos ? v4(address.c_str()) : v6(address);
    const auto* socket = reinterpret_cast<const sockaddr*>(&storage);
    return limiter.admit(addressKey(socket), now, networkKey(socket));
}

// The IPv6 address of the `index`th /64 of a flood, each in a /48 of its own.
std::string floodAddress(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:%x:%x:1::7", 0x1000 + (index >> 16), index & 0xffff);
    return text;
}

// 100,500 new /64s, each asking once in its own /48, fill the tables: each is let through, the tables stay
// within their room, and afterwards an address never seen, IPv4 or IPv6, is let through too, while one that
// kept asking through the flood is still held at its limit.
TEST(HttpRules, AFloodOfNewAddressesLocksNobodyOut) {
    constexpr int limit = 30;
    RateLimiter limiter(limit, 600'000);
    const std::int64_t t = 1'000'000;
    for (int i = 0; i < limit; ++i) ASSERT_EQ(admitFrom(limiter, "2001:db8:aa:1::1", t), std::nullopt);
    int refused = 0;
    for (int i = 0; i < 100'500; ++i) {
        if (admitFrom(limiter, floodAddress(i), t + 10'000 + i / 10)) ++refused;
        // The address at its limit keeps asking now and then.
        if (i % 1000 == 0) {
            EXPECT_EQ(admitFrom(limiter, "2001:db8:aa:1::1", t + 10'000 + i / 10), 590 - i / 10000) << i;
        }
    }
    EXPECT_EQ(refused, 0);
    EXPECT_LE(limiter.addressesHeld(), RateLimiter::kDefaultRoom);
    EXPECT_LE(limiter.networksHeld(), RateLimiter::kDefaultRoom);
    const std::int64_t after = t + 20'100;
    for (const char* fresh : {"::1", "127.0.0.1", "2001:db8:bb:1::1"})
        EXPECT_EQ(admitFrom(limiter, fresh, after), std::nullopt) << fresh;
    EXPECT_TRUE(admitFrom(limiter, "2001:db8:aa:1::1", after).has_value());
}

// Past its room a table forgets the key seen least recently, whose count then starts again; a key seen a whole
// window ago goes with the next requests, so a quiet table empties without a sweep.
TEST(HttpRules, ALimitForgetsTheLeastRecentlySeenAddress) {
    RateLimiter limiter(1, 60'000, 3);
    struct Step {
        const char* address;
        std::int64_t now;
        std::optional<std::int64_t> wait;
        std::size_t held;  // address keys after the step
    };
    const Step steps[] = {
        {"10.0.0.1", 0, std::nullopt, 1},
        {"10.0.0.1", 1000, 59, 1},
        {"10.0.0.2", 2000, std::nullopt, 2},
        {"10.0.0.3", 3000, std::nullopt, 3},
        {"10.0.0.1", 4000, 56, 3},            // seen again: now the most recent
        {"10.0.0.4", 5000, std::nullopt, 3},  // .2 goes
        {"10.0.0.1", 6000, 54, 3},            // still counted
        {"10.0.0.5", 7000, std::nullopt, 3},  // .3 goes
        {"10.0.0.2", 8000, std::nullopt, 3},  // forgotten, so it starts again; .4 goes
        {"10.0.0.2", 9000, 59, 3},
        {"10.0.0.6", 67'000, std::nullopt, 2},  // .1 and .5 were last seen a window ago and go
        {"10.0.0.7", 70'000, std::nullopt, 2},  // .2 goes
        {"10.0.0.6", 70'000, 57, 2},
    };
    for (const auto& [address, now, wait, held] : steps) {
        EXPECT_EQ(admitFrom(limiter, address, now), wait) << address << " at " << now;
        EXPECT_EQ(limiter.addressesHeld(), held) << address << " at " << now;
    }
}

// A /48 may make eight times a /64's limit, however many /64s it uses; another /48 and IPv4 keep their own
// counts. A /64 refused for its own count spends nothing of its network's.
TEST(HttpRules, ANetworkCannotRenewItsLimitWithNewSlash64s) {
    RateLimiter limiter(2, 60'000);
    ASSERT_EQ(RateLimiter::kNetworkFactor, 8);
    // One /64 of the /48 asks a hundred times: two let through.
    int admitted = 0;
    for (int i = 0; i < 100; ++i) admitted += admitFrom(limiter, "2001:db8:5:ff::1", 1000) ? 0 : 1;
    EXPECT_EQ(admitted, 2);
    // Fourteen more of its /64s get through, each once, then no new /64 of it does.
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(admitFrom(limiter, "2001:db8:5:" + std::to_string(i) + "::1", 2000), std::nullopt) << i;
    }
    for (const char* address : {"2001:db8:5:100::1", "2001:db8:5:ffff:1::", "2001:db8:5:abcd::9"})
        EXPECT_EQ(admitFrom(limiter, address, 31'000), 30) << address;
    for (const char* address : {"2001:db8:6:100::1", "2001:db9:5:100::1", "203.0.113.9", "::ffff:203.0.113.10"})
        EXPECT_EQ(admitFrom(limiter, address, 31'000), std::nullopt) << address;
    // The network's window passes.
    EXPECT_EQ(admitFrom(limiter, "2001:db8:5:100::1", 61'000), std::nullopt);
}

// A /48 over its budget asking from ever new /64s: each request is refused and takes no place among the
// addresses, so an address at its limit is not pushed out of a small table (which would start its count again).
TEST(HttpRules, ARequestItsNetworkRefusesTakesNoPlace) {
    RateLimiter limiter(1, 60'000, 3);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(admitFrom(limiter, "2001:db8:5:" + std::to_string(i) + "::1", 1000), std::nullopt) << i;
    ASSERT_EQ(admitFrom(limiter, "203.0.113.9", 2000), std::nullopt);
    ASSERT_EQ(admitFrom(limiter, "203.0.113.9", 2000), 60);
    for (int i = 100; i < 110; ++i)
        EXPECT_EQ(admitFrom(limiter, "2001:db8:5:" + std::to_string(i) + "::1", 3000), 58) << i;
    EXPECT_EQ(admitFrom(limiter, "203.0.113.9", 4000), 58);
    // The /64s the network let through are still counted too.
    EXPECT_EQ(admitFrom(limiter, "2001:db8:5:7::2", 4000), 57);
}

// A refused caller's next calls wait for the Retry-After of the last refusal of its session, its account or its
// address, whichever came last; a session not refused is known by its address alone.
TEST(RefusalRecord, ACallWaitsForTheLastRefusalOfItsSessionAccountOrAddress) {
    RefusalRecord record(1000);
    EXPECT_EQ(record.due("s1", std::nullopt, "10.0.0.1"), 0);
    record.refused("s1", "anna", "10.0.0.1", 5'000);
    EXPECT_EQ(record.accountOf("s1"), "anna");
    EXPECT_EQ(record.accountOf("s2"), std::nullopt);
    record.refused("s2", "anna", "10.0.0.2", 5'400);
    record.refused("s3", "bob", "10.0.0.1", 5'700);
    struct Case {
        const char* what;
        const char* session;
        std::optional<std::string> account;
        const char* address;
        std::int64_t due;
    };
    const Case cases[] = {
        {"its session's refusal", "s1", "anna", "10.0.0.9", 6'400},  // its account's came later
        {"another session of its account", "s9", "anna", "10.0.0.9", 6'400},
        {"an unknown session from a refused address", "s9", std::nullopt, "10.0.0.1", 6'700},
        {"a session of another account from that address", "s2", "anna", "10.0.0.1", 6'700},
        {"a caller never refused", "s9", "carol", "10.0.0.9", 0},
    };
    for (const auto& [what, session, account, address, due] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(record.due(session, account, address), due);
    }
    // A heavy call without a live session holds its address's next heavy calls, whatever their session, apart from
    // the refusals for want of room.
    record.sessionless("10.0.0.5", 6'000);
    EXPECT_EQ(record.sessionlessDue("10.0.0.5"), 7'000);
    EXPECT_EQ(record.sessionlessDue("10.0.0.1"), 0);
    EXPECT_EQ(record.due("s9", std::nullopt, "10.0.0.5"), 0);
}

// Full, the record makes room by forgetting the entry refused longest ago, not all of them: a caller cycling through
// more sessions than the room loses only its oldest.
TEST(RefusalRecord, AFullRecordForgetsItsOldestEntryOnly) {
    RefusalRecord record(1000, 3);
    record.refused("s1", "a1", "10.0.0.1", 1'000);
    record.refused("s2", "a2", "10.0.0.2", 1'100);
    record.refused("s3", "a3", "10.0.0.3", 1'200);
    record.refused("s1", "a1", "10.0.0.1", 1'300);  // refused again: now the newest
    record.refused("s4", "a4", "10.0.0.4", 1'400);  // s2, a2 and 10.0.0.2 go
    EXPECT_EQ(record.sessionsHeld(), 3u);
    EXPECT_EQ(record.accountsHeld(), 3u);
    EXPECT_EQ(record.addressesHeld(), 3u);
    EXPECT_EQ(record.accountOf("s2"), std::nullopt);
    EXPECT_EQ(record.due("s2", "a2", "10.0.0.2"), 0);
    for (const auto& [session, account, address, due] :
         {std::tuple{"s1", "a1", "10.0.0.1", 2'300}, std::tuple{"s3", "a3", "10.0.0.3", 2'200},
          std::tuple{"s4", "a4", "10.0.0.4", 2'400}}) {
        SCOPED_TRACE(session);
        EXPECT_EQ(record.accountOf(session), account);
        EXPECT_EQ(record.due(session, std::string(account), address), due);
    }
    // A thousand more sessions (and addresses without one) keep the room, the newest kept.
    for (int i = 0; i < 1000; ++i) {
        record.refused("n" + std::to_string(i), "b" + std::to_string(i), "10.1.0." + std::to_string(i), 3'000 + i);
        record.sessionless("10.2.0." + std::to_string(i), 3'000 + i);
    }
    EXPECT_EQ(record.sessionsHeld(), 3u);
    EXPECT_EQ(record.sessionlessHeld(), 3u);
    EXPECT_EQ(record.sessionlessDue("10.2.0.999"), 4'999);
    EXPECT_EQ(record.sessionlessDue("10.2.0.996"), 0);
    EXPECT_EQ(record.accountOf("n999"), "b999");
    EXPECT_EQ(record.accountOf("n996"), std::nullopt);
}

TEST(HttpRules, InvitationPageEscapesTheNameAndLinksTheApp) {
    const InvitationPath invitation{"KZ4p", "tok-en_1"};
    const std::string page = invitationPage(std::string("<b>\"Ann\" & 'Bo'</b>"), invitation);
    EXPECT_NE(page.find("&lt;b&gt;&quot;Ann&quot; &amp; &#39;Bo&#39;&lt;/b&gt;"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("href=\"plimset://invite/KZ4p/tok-en_1\""), std::string::npos);
    const std::string unknown = invitationPage(std::nullopt, invitation);
    EXPECT_NE(unknown.find("unknown or has expired"), std::string::npos);
    EXPECT_EQ(unknown.find("plimset://"), std::string::npos);

    EXPECT_TRUE(parseInvitationPath("/invite/KZ4p/tok-en_1").has_value());
    for (const char* path : {"/invite/KZ4p", "/invite//t", "/invite/a/b/c", "/invite/a/b'", "/invited/a/b"}) {
        EXPECT_FALSE(parseInvitationPath(path).has_value()) << path;
    }
}

}  // namespace
}  // namespace backend
