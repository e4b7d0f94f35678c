/*
 * Checks the URL parser and the URL builder through tables of cases. Each parse case goes through
 * Url::parse, must print back exactly as given, and every accessor is compared with its expected
 * field. Every rejected string must give no Url at all. Each build case sets the parts on a
 * UrlComponents, renders it with url(), compares the text, then parses the parts back to prove a
 * round trip. The remaining tests cover the smaller rules: query decoding and order, builder
 * refusals, and percent-encoded slashes.
 */
#include <gtest/gtest.h>

#include "core/Url.h"
#include "core/UrlComponents.h"

using core::QueryItem;
using core::Url;
using core::UrlComponents;

namespace {

using Strings = std::vector<std::string>;

// One row per input string. In `components`, an absolute path starts with a "/" entry. A nullopt
// query or fragment means that part is absent, while "" means it is present but empty.
struct ParseCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    Strings components;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(UrlTest, ParsesAndKeepsCase) {
    // Scheme and host keep their case. "tok%2Fen" is decoded in path but stays one component.
    // "a//b" keeps the empty segment in path but drops it from components. A trailing slash
    // appears in path but adds no component. A bare trailing '?' gives an empty query rather than
    // none.
    const ParseCase cases[] = {
        {"widget://stats", "widget", "stats", "", {}, std::nullopt, std::nullopt},
        {"widget://Stats", "widget", "Stats", "", {}, std::nullopt, std::nullopt},
        {"PlimSet://START", "PlimSet", "START", "", {}, std::nullopt, std::nullopt},
        {"plimset://spotify?code=a%20b&state=x#top", "plimset", "spotify", "", {}, "code=a%20b&state=x", "top"},
        {"plimset://", "plimset", std::nullopt, "", {}, std::nullopt, std::nullopt},
        {"plimset:start", "plimset", std::nullopt, "start", {"start"}, std::nullopt, std::nullopt},
        {"HTTPS://Invite.Example.org/uid42/tok%2Fen/extra/",
         "HTTPS",
         "Invite.Example.org",
         "/uid42/tok/en/extra/",
         {"/", "uid42", "tok/en", "extra"},
         std::nullopt,
         std::nullopt},
        {"https://user:pw@host.example:8443/a//b?",
         "https",
         "host.example",
         "/a//b",
         {"/", "a", "b"},
         "",
         std::nullopt},
        {"https://[::1]:80/", "https", "[::1]", "/", {"/"}, std::nullopt, std::nullopt},
        {"relative/path?q", std::nullopt, std::nullopt, "relative/path", {"relative", "path"}, "q", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Url> url = Url::parse(c.text);
        ASSERT_TRUE(url);
        // The printed text must equal the input, so parsing never normalizes case or escapes.
        EXPECT_EQ(url->string(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->pathComponents(), c.components);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
    // Port and user are not columns of the table, so they are checked once here.
    const Url withPort = *Url::parse("https://user:pw@host.example:8443/a");
    EXPECT_EQ(withPort.port(), 8443);
    EXPECT_EQ(withPort.user(), "user");
}

TEST(UrlTest, RejectsWhatAUrlCannotHold) {
    // Each string fails for its own reason. These include spaces, bad or short percent escapes,
    // raw non-ASCII bytes, a scheme that is empty or starts with a digit, and a port above 65535
    // or not numeric. Others are an unclosed IPv6 bracket, a second '#', and characters such as
    // '<' and '"'. "1:relative" is refused rather than read as a relative path.
    const char* bad[] = {
        "",
        "has space://x",
        "plimset://st art",
        "https://host/a b",
        "https://host/%zz",
        "https://host/%4",
        "https://host/caf\xc3\xa9",
        "1plimset://start",
        "://nothing",
        "https://host:99999/",
        "https://host:12ab/",
        "https://[::1/",
        "https://host/a#b#c",
        "https://ho<st/",
        "https://host/\"quoted\"",
        "1:relative",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
}

TEST(UrlTest, QueryItemsAreDecodedInOrder) {
    // Items keep their order. A name without '=' gives a nullopt value, but "empty=" gives "". %26
    // and %3D decode to '&' and '=' inside a value without splitting it, and '+' stays '+' rather
    // than becoming a space.
    const Url url = *Url::parse("plimset://spotify?code=a%20b%26c&flag&empty=&plus=1+2&x=%3D");
    const std::vector<QueryItem> expected = {
        {"code", "a b&c"}, {"flag", std::nullopt}, {"empty", ""}, {"plus", "1+2"}, {"x", "="}};
    EXPECT_EQ(url.queryItems(), expected);
    // No query and an empty query both yield no items.
    EXPECT_TRUE(Url::parse("a://b")->queryItems().empty());
    EXPECT_TRUE(Url::parse("a://b?")->queryItems().empty());
}

struct BuildCase {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::vector<QueryItem> items;
    std::optional<std::string> fragment;
    const char* expected;
};

TEST(UrlTest, BuildsWithPercentEncodingAndRoundTrips) {
    // The builder escapes space and '?' in a path, and '&', '=' and '+' in query text. UTF-8 bytes
    // become uppercase %XX and a literal '%' becomes %25. A ':' in a path with no scheme is
    // escaped so its first segment cannot be read as a scheme.
    const BuildCase cases[] = {
        {"https",
         "Invite.Example.org",
         "/uid 42/tok?en",
         {},
         std::nullopt,
         "https://Invite.Example.org/uid%2042/tok%3Fen"},
        {"PlimSet", "START", "", {}, std::nullopt, "PlimSet://START"},
        {"plimset",
         "spotify",
         "",
         {{"q", "a&b=c+d"}, {"n\xc3\xa4me", std::nullopt}},
         "sec tion",
         "plimset://spotify?q=a%26b%3Dc%2Bd&n%C3%A4me#sec%20tion"},
        {"https", "h", "/caf\xc3\xa9/50%", {}, std::nullopt, "https://h/caf%C3%A9/50%25"},
        {std::nullopt, std::nullopt, "a:b/c", {}, std::nullopt, "a%3Ab/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        UrlComponents components;
        components.setScheme(c.scheme);
        components.setHost(c.host);
        components.setPath(c.path);
        components.setQueryItems(c.items);
        components.setFragment(c.fragment);
        const std::optional<Url> url = components.url();
        ASSERT_TRUE(url);
        EXPECT_EQ(url->string(), c.expected);
        // Reading it back gives the parts that went in.
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        // Matching items show that the builder's escaping and the parser's decoding undo each
        // other.
        EXPECT_EQ(url->queryItems(), c.items);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

// url() gives nullopt for a scheme containing a space, for a host followed by a path not starting
// with '/', for a hostless path starting with "//" that would read as an authority, and for a port
// above 65535.
TEST(UrlTest, BuildingRefusesPartsThatCannotFormAUrl) {
    UrlComponents badScheme;
    badScheme.setScheme("no scheme");
    EXPECT_FALSE(badScheme.url());
    UrlComponents relativePathAfterHost;
    relativePathAfterHost.setScheme("https");
    relativePathAfterHost.setHost("h");
    relativePathAfterHost.setPath("a/b");
    EXPECT_FALSE(relativePathAfterHost.url());
    UrlComponents doubleSlashWithoutHost;
    doubleSlashWithoutHost.setScheme("https");
    doubleSlashWithoutHost.setPath("//evil/b");
    EXPECT_FALSE(doubleSlashWithoutHost.url());
    UrlComponents badPort;
    badPort.setScheme("https");
    badPort.setHost("h");
    badPort.setPort(70000);
    EXPECT_FALSE(badPort.url());
}

TEST(UrlTest, AnEncodedSlashInAnIdentifierStaysOneComponent) {
    UrlComponents components;
    components.setScheme("https");
    components.setHost("invite.example.org");
    components.setPath("/uid/tok");
    const Url url = *components.url();
    // A built path splits at its slashes, while a parsed %2F stays inside one component.
    EXPECT_EQ(url.pathComponents(), (Strings{"/", "uid", "tok"}));
    EXPECT_EQ(Url::parse("https://h/a%2Fb/c")->pathComponents(), (Strings{"/", "a/b", "c"}));
}

}  // namespace
