// The HTTP layer's rules on their own: which Host headers name the server, which bodies count as JSON, what the
// access log shows of a path, how the per-address limit counts, and what the invitation page escapes.
#include <gtest/gtest.h>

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
