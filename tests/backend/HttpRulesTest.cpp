// The HTTP layer's rules on their own: which Host headers name the server, which bodies count as JSON, how a
// body is delimited, which methods a path takes, what the access log shows of a path, how the per-address limits
// count (IPv6 per /64 and per /48, in bounded tables), which connections make room, and what the invitation page
// escapes.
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
