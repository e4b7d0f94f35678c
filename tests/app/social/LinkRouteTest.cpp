/*
 * Tests the pure link logic of the social code, with no server. routeLink turns a link string into
 * an action, and for friend invites into a path verdict and an identifier/token pair. It
 * recognises the widget link, the two custom schemes, the invite host and, when a backend address
 * is given, that backend's invitation page. The builders serverInviteURL, schemeInviteURL and
 * inviteURL refuse unsafe parts, and each link they build routes back to the same pair. Further
 * tests cover the 1-to-128 character rule for invite parts, error and friendship messages, the
 * invite-host setting's fallback and the unconfigured friends service.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Container.h"
#include "core/SettingsSuite.h"
#include "social/BackendFriends.h"
#include "social/DynamicLink.h"
#include "social/FriendInviteHost.h"

namespace {

using social::LinkRoute;
using Action = LinkRoute::Action;
using InvitePath = LinkRoute::InvitePath;

// The invite host passed to routeLink throughout; FriendInviteHostIsASettingWithOurDefault expects
// the same name as the setting's default.
constexpr const char* host = "invite.plimset.app";

// A table row: the link and the route expected from it. The invite fields keep their defaults on
// rows that are not invites or that carry no pair, because expectRoute reads them only for
// friendInvite.
struct RouteCase {
    const char* link;
    Action action;
    InvitePath invitePath = InvitePath::tooShort;
    const char* uid = nullptr;
    const char* token = nullptr;
};

// The route's action and, for an invite, how its path reads and the pair it holds (none without `uid`).
void expectRoute(const LinkRoute& route, Action action, InvitePath invitePath, const char* uid, const char* token) {
    EXPECT_EQ(route.action, action);
    // Non-invite routes are judged on their action alone, so the defaulted invite fields of those
    // rows never matter.
    if (action != Action::friendInvite) return;
    EXPECT_EQ(route.invitePath, invitePath);
    // A null uid means the row expects no pair, as with tooShort and invalid paths, so
    // route.invite must then be empty.
    if (uid) {
        // In this void helper, ASSERT returns from the helper only, so a missing pair ends this
        // row's checks and the test's loop goes on to the next row.
        ASSERT_TRUE(route.invite);
        EXPECT_EQ(route.invite->inviterUID, uid);
        EXPECT_EQ(route.invite->inviteToken, token);
    } else {
        EXPECT_FALSE(route.invite);
    }
}

TEST(LinkRouteTest, EveryRuleOfHandleInOrder) {
    const std::vector<RouteCase> cases = {
        // The widget's link: scheme and host exactly.
        {"widget://stats", Action::openStats},
        {"widget://Stats", Action::none},
        {"WIDGET://stats", Action::none},
        {"widget://stats/extra?x=1", Action::openStats},
        {"widget://start", Action::none},
        // The two custom schemes: the scheme exactly, the host in any case; path, query and fragment unread.
        {"plimset://start", Action::openWorkout},
        {"plimset://START", Action::openWorkout},
        {"zudozuzevu://Start", Action::openWorkout},
        {"plimset://stats", Action::openStats},
        {"zudozuzevu://stats/anything#frag", Action::openStats},
        {"plimset://spotify?code=abc&state=1", Action::spotifyRedirect},
        {"zudozuzevu://SPOTIFY", Action::spotifyRedirect},
        {"Plimset://start", Action::none},
        {"plimset://goals", Action::none},
        {"plimset:start", Action::none},
        {"plimset://", Action::none},
        {"plimset:///start", Action::none},
        // Friend-invite links: https exactly, the host in any case; the path's identifier and token.
        {"https://invite.plimset.app/abc/tok-1_2", Action::friendInvite, InvitePath::valid, "abc", "tok-1_2"},
        {"https://Invite.Plimset.APP/abc/tok/more/ignored", Action::friendInvite, InvitePath::valid, "abc", "tok"},
        {"https://invite.plimset.app/abc/tok?x=1#y", Action::friendInvite, InvitePath::valid, "abc", "tok"},
        {"https://invite.plimset.app/abc", Action::friendInvite, InvitePath::tooShort},
        {"https://invite.plimset.app/", Action::friendInvite, InvitePath::tooShort},
        {"https://invite.plimset.app", Action::friendInvite, InvitePath::tooShort},
        {"https://example.com/abc/tok", Action::none},
        {"http://invite.plimset.app/abc/tok", Action::none},
        {"HTTPS://invite.plimset.app/abc/tok", Action::none},
        {"https://invite.plimset.app.evil.example/abc/tok", Action::none},
        // Identifiers and tokens from outside: anything but 1 to 128 of [A-Za-z0-9_-] is not valid.
        {"https://invite.plimset.app/a%2Fb/tok", Action::friendInvite, InvitePath::invalid},
        {"https://invite.plimset.app/abc/t%20k", Action::friendInvite, InvitePath::invalid},
        {"https://invite.plimset.app/abc/t.k", Action::friendInvite, InvitePath::invalid},
        {"https://invite.plimset.app/%C3%A9/tok", Action::friendInvite, InvitePath::invalid},
        {"https://invite.plimset.app/abc/%00", Action::friendInvite, InvitePath::invalid},
        // Not a URL at all.
        {"", Action::none},
        {"stats", Action::none},
        {"plimset://st art", Action::none},
    };
    // Every row runs even after another fails, since the checks are EXPECTs apart from the
    // helper's one ASSERT.
    for (const auto& c : cases) {
        // Each failure is labelled with its link, so a failing row among dozens can be found.
        SCOPED_TRACE(c.link);
        const LinkRoute route = social::routeLink(c.link, host);
        expectRoute(route, c.action, c.invitePath, c.uid, c.token);
    }
}

// Same checks with routeLink's third argument, the configured backend address, which decides
// whether a web page counts as an invite.
TEST(LinkRouteTest, TheBackendsInvitationPageAndTheSchemeLinkAreInvitesAlike) {
    struct Case {
        const char* link;
        const char* address;
        Action action;
        InvitePath invitePath = InvitePath::tooShort;
        const char* uid = nullptr;
        const char* token = nullptr;
    };
    // A backend at a bare host and port; the port must match exactly, so the 8788 row expects
    // none.
    constexpr const char* local = "http://127.0.0.1:8787";
    // A hosted backend under a path, so its page must sit at /api/invite/... and the same host
    // without /api expects none.
    constexpr const char* hosted = "https://plimset.example.org/api";
    // Scheme links pass an empty address because they route without a backend. The final row shows
    // that the same web link that is valid against local is none when no backend is configured.
    const std::vector<Case> cases = {
        // The app's own scheme, as the page's button opens it; the host in any case, like the scheme's others.
        {"plimset://invite/uid42/tok-1_2", "", Action::friendInvite, InvitePath::valid, "uid42", "tok-1_2"},
        {"plimset://INVITE/uid42/tok/more", "", Action::friendInvite, InvitePath::valid, "uid42", "tok"},
        {"plimset://invite/uid42/tok?x=1#y", "", Action::friendInvite, InvitePath::valid, "uid42", "tok"},
        {"plimset://invite/uid42", "", Action::friendInvite, InvitePath::tooShort},
        {"plimset://invite", "", Action::friendInvite, InvitePath::tooShort},
        {"plimset://invite/a%2Fb/tok", "", Action::friendInvite, InvitePath::invalid},
        {"plimset://invite/uid/t%20k", "", Action::friendInvite, InvitePath::invalid},
        {"Plimset://invite/uid/tok", "", Action::none},
        {"plimset:invite/uid/tok", "", Action::none},
        // The backend's page: its scheme and port exactly, its host in any case, its path, then /invite/.
        {"http://127.0.0.1:8787/invite/uid42/tok", local, Action::friendInvite, InvitePath::valid, "uid42", "tok"},
        {"http://127.0.0.1:8787/invite/uid42/tok/", local, Action::friendInvite, InvitePath::valid, "uid42", "tok"},
        {"http://127.0.0.1:8787/invite/uid42", local, Action::friendInvite, InvitePath::tooShort},
        {"http://127.0.0.1:8787/invite/u.d/tok", local, Action::friendInvite, InvitePath::invalid},
        {"http://127.0.0.1:8788/invite/uid42/tok", local, Action::none},
        {"https://127.0.0.1:8787/invite/uid42/tok", local, Action::none},
        {"http://127.0.0.1:8787/uid42/tok", local, Action::none},
        {"http://127.0.0.1:8787/invitation/uid42/tok", local, Action::none},
        {"https://Plimset.Example.ORG/api/invite/u/t", hosted, Action::friendInvite, InvitePath::valid, "u", "t"},
        {"https://plimset.example.org/invite/u/t", hosted, Action::none},
        {"https://plimset.example.org.evil.example/api/invite/u/t", hosted, Action::none},
        {"https://evil.example/api/invite/u/t", hosted, Action::none},
        // Without a configured backend a web page is no invite.
        {"http://127.0.0.1:8787/invite/uid42/tok", "", Action::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " on " + c.address);
        // The backend address varies per row, while the invite host stays fixed.
        const LinkRoute route = social::routeLink(c.link, host, c.address);
        expectRoute(route, c.action, c.invitePath, c.uid, c.token);
    }
}

// The builders return an optional: empty when a part or the base address is refused, otherwise the
// link text.
TEST(LinkRouteTest, TheInvitationPageAndSchemeLinksAreBuiltFromSafePartsOnly) {
    EXPECT_EQ(social::serverInviteURL("uid42", "tok", "http://127.0.0.1:8787"),
              "http://127.0.0.1:8787/invite/uid42/tok");
    // A trailing slash on the base yields one slash before invite, not two.
    EXPECT_EQ(social::serverInviteURL("u", "t", "https://plimset.example.org/api/"),
              "https://plimset.example.org/api/invite/u/t");
    EXPECT_EQ(social::schemeInviteURL("uid42", "tok"), "plimset://invite/uid42/tok");
    // A slash or question mark in either part would change the link's path or query, so both are
    // refused.
    EXPECT_FALSE(social::serverInviteURL("a/b", "tok", "http://127.0.0.1:8787"));
    EXPECT_FALSE(social::serverInviteURL("uid", "t?k", "http://127.0.0.1:8787"));
    // An empty base or a scheme other than http or https gives no link.
    EXPECT_FALSE(social::serverInviteURL("uid", "tok", ""));
    EXPECT_FALSE(social::serverInviteURL("uid", "tok", "ftp://127.0.0.1"));
    EXPECT_FALSE(social::schemeInviteURL("uid", "t k"));
    // Each link built is the link read, with the same pair.
    for (const auto& link : {*social::serverInviteURL("uid42", "tok", "https://plimset.example.org/api"),
                             *social::schemeInviteURL("uid42", "tok")}) {
        // The hosted address lets the page link route as an invite; the scheme link routes without
        // it, so one address serves both.
        const auto route = social::routeLink(link, host, "https://plimset.example.org/api");
        ASSERT_TRUE(route.invite) << link;
        EXPECT_EQ(*route.invite, (social::FriendInviteLink{"uid42", "tok"}));
    }
}

// Lengths 128 and 129 mark the upper bound and the empty string the lower one.
TEST(LinkRouteTest, InvitePartsAreOneTo128SafeCharacters) {
    EXPECT_TRUE(social::isValidInvitePart("a"));
    EXPECT_TRUE(social::isValidInvitePart("AZaz09_-"));
    EXPECT_TRUE(social::isValidInvitePart(std::string(128, 'x')));
    EXPECT_FALSE(social::isValidInvitePart(std::string(129, 'x')));
    EXPECT_FALSE(social::isValidInvitePart(""));
    // Escapes, separators, braces, a newline and bytes outside A-Z, a-z, 0-9, underscore and
    // hyphen all fail.
    for (const char* bad : {"a/b", "a b", "a.b", "a%2F", "{}", "a\nb", "\xC3\xA9"}) {
        EXPECT_FALSE(social::isValidInvitePart(bad)) << bad;
    }
    const std::string longest(128, 'y');
    // Through routeLink the same limit holds: a 128-character identifier is valid.
    const auto route = social::routeLink(std::string("https://invite.plimset.app/") + longest + "/t", host);
    EXPECT_EQ(route.invitePath, InvitePath::valid);
    // One more character makes the path invalid rather than tooShort, since both segments are
    // present.
    const auto tooLong = social::routeLink(std::string("https://invite.plimset.app/") + longest + "y/t", host);
    EXPECT_EQ(tooLong.invitePath, InvitePath::invalid);
}

TEST(LinkRouteTest, InviteUrlIsTheHostThenIdentifierThenToken) {
    // The link is https, then the host, then the identifier, then the token, with no other parts.
    EXPECT_EQ(social::inviteURL("uid42", "tok_en-9", host), "https://invite.plimset.app/uid42/tok_en-9");
    EXPECT_EQ(social::inviteURL("A", "b", "links.example.org"), "https://links.example.org/A/b");
    // Anything that could change the link's meaning is refused rather than sent out.
    EXPECT_FALSE(social::inviteURL("a/b", "tok", host));
    EXPECT_FALSE(social::inviteURL("uid", "t?k", host));
    // An empty identifier or host is refused, like an unsafe character.
    EXPECT_FALSE(social::inviteURL("", "tok", host));
    EXPECT_FALSE(social::inviteURL("uid", "tok", ""));
    // The link built is the link read.
    const auto text = social::inviteURL("uid42", "tok", host);
    ASSERT_TRUE(text);
    // Round trip: routing the built text gives back the pair it was built from.
    const auto route = social::routeLink(*text, host);
    ASSERT_TRUE(route.invite);
    EXPECT_EQ(*route.invite, (social::FriendInviteLink{"uid42", "tok"}));
}

// Only codes 5 and 3 in functionsErrorDomain have their own messages; another code there, the same
// code in another domain, or BackendFriends::errorDomain all get the connection message.
TEST(LinkRouteTest, InviteErrorMessagesByDomainAndCode) {
    using social::BackendFriends;
    struct Case {
        const char* domain;
        long long code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {BackendFriends::functionsErrorDomain, 5, "This invite link has expired. Ask your friend for a new one!"},
        {BackendFriends::functionsErrorDomain, 3, "This invite link isn't valid. Double-check the link!"},
        {BackendFriends::functionsErrorDomain, 14,
         "Couldn't load friend request. Check your connection and try again."},
        {"SomewhereElse", 5, "Couldn't load friend request. Check your connection and try again."},
        {BackendFriends::errorDomain, -1, "Couldn't load friend request. Check your connection and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
        // The error's own text "x" never appears; the message depends on domain and code alone.
        EXPECT_EQ(social::inviteErrorMessage(core::Error::make(c.domain, c.code, "x")), c.message);
    }
}

TEST(LinkRouteTest, FriendsMessageHoldsTheNameAndNothingElse) {
    // The name is placed between fixed text and the leaderboard hint.
    EXPECT_EQ(social::friendsMessage("Ana"), "You're now friends with Ana! Check the leaderboard to compete.");
    // A name is taken as it stands: no template of it is ever read.
    EXPECT_EQ(social::friendsMessage("{} <b>x</b>"),
              "You're now friends with {} <b>x</b>! Check the leaderboard to compete.");
}

TEST(LinkRouteTest, FriendInviteHostIsASettingWithOurDefault) {
    // A settings file in the data folder, read through SettingsSuite.
    const auto file = core::Container::dataFolder() / "invite-host-test.json";
    core::SettingsSuite suite(file);
    // With nothing set, read gives the default host.
    EXPECT_EQ(social::FriendInviteHost::read(suite), "invite.plimset.app");
    suite.setValue("friendInviteHost", "Links.Example.ORG");
    // A valid host is returned in lower case.
    EXPECT_EQ(social::FriendInviteHost::read(suite), "links.example.org");
    // An empty value, a path, an empty label, a port, a leading or trailing dot, or a space each
    // fall back to the default rather than being used.
    for (const char* bad : {"", "evil.example/path", "a..b", "host:443", ".lead", "trail.", "sp ace"}) {
        suite.setValue("friendInviteHost", bad);
        EXPECT_EQ(social::FriendInviteHost::read(suite), "invite.plimset.app") << bad;
    }
}

TEST(LinkRouteTest, UnconfiguredServiceFailsAtOnce) {
    social::UnconfiguredBackendFriends service;
    std::optional<core::Error> error;
    // The callback runs before getInviterInfo returns: error is checked right after the call, with
    // nothing awaited.
    service.getInviterInfo("a", "b", [&](const core::Result<social::FriendInviteRequest>& result) {
        ASSERT_FALSE(result);
        error = result.error();
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(social::inviteErrorMessage(*error), "Couldn't load friend request. Check your connection and try again.");
    std::optional<bool> accepted;
    // acceptInvite likewise answers false at once.
    service.acceptInvite("a", "b", [&](bool ok) { accepted = ok; });
    EXPECT_EQ(accepted, false);
}

}  // namespace
