/*
 * Reads links that reach the app into a LinkRoute and builds the links that carry a friend
 * invitation. routeLink tries the widget link, the app's own schemes, the configured backend's
 * invite pages and then the friend-invite host, and the first that matches decides. The link
 * builders and readInvitePath judge the identifier and token by the same isValidInvitePart rule.
 */
#include "social/DynamicLink.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cloud/HostedBackend.h"
#include "core/Container.h"
#include "core/Url.h"
#include "core/UrlComponents.h"
#include "social/BackendFriends.h"
#include "social/HostedBackendServices.h"

namespace social {
namespace {

// Lowers ASCII letters only, whatever the locale; other bytes, UTF-8 included, pass unchanged.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

constexpr std::array<std::string_view, 2> customSchemes = {"plimset", "zudozuzevu"};

// The identifier and token of an invite path read from `components` at `first` on.
void readInvitePath(LinkRoute& route, const std::vector<std::string>& components, std::size_t first) {
    // The action is set before the length check, so a link without an identifier and a token is
    // still a friend invite, with invitePath left at its default tooShort.
    route.action = LinkRoute::Action::friendInvite;
    // The identifier, the token; further components are ignored.
    if (components.size() < first + 2) return;
    // Either part failing makes the whole invite invalid and leaves `invite` empty.
    if (!isValidInvitePart(components[first]) || !isValidInvitePart(components[first + 1])) {
        route.invitePath = LinkRoute::InvitePath::invalid;
        return;
    }
    route.invitePath = LinkRoute::InvitePath::valid;
    route.invite = FriendInviteLink{components[first], components[first + 1]};
}

// Where the path of `link` goes on past the path of `address` and its "invite" component, when both name the
// same origin (scheme and port exactly, the host in any case); none otherwise.
std::optional<std::size_t> invitePathStart(const core::Url& link, std::string_view address) {
    // An empty address means no backend is configured, so no link can be one of its pages.
    if (address.empty()) return std::nullopt;
    const auto server = core::Url::parse(address);
    if (!server || server->scheme() != link.scheme() || !server->host() || !link.host() ||
        lowerCased(*server->host()) != lowerCased(*link.host()) || server->port() != link.port()) {
        return std::nullopt;
    }
    std::vector<std::string> prefix = server->pathComponents();
    if (prefix.empty()) prefix.push_back("/");
    prefix.push_back(kInvitePathComponent);
    const auto components = link.pathComponents();
    if (components.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), components.begin())) {
        return std::nullopt;
    }
    return prefix.size();
}

}  // namespace

bool isValidInvitePart(std::string_view part) {
    if (part.empty() || part.size() > 128) return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

LinkRoute routeLink(std::string_view text, std::string_view friendInviteHost, std::string_view inviteAddress) {
    LinkRoute route;
    const auto url = core::Url::parse(text);
    // Text that does not parse, or has no scheme, keeps the default route with action none.
    if (!url || !url->scheme()) return route;
    const std::string& scheme = *url->scheme();
    const std::optional<std::string> host = url->host();

    if (scheme == "widget" && host == "stats") {
        route.action = LinkRoute::Action::openStats;
        return route;
    }
    if (std::find(customSchemes.begin(), customSchemes.end(), scheme) != customSchemes.end()) {
        const std::string name = host ? lowerCased(*host) : std::string();
        if (name == "start") route.action = LinkRoute::Action::openWorkout;
        if (name == "stats") route.action = LinkRoute::Action::openStats;
        if (name == "spotify") route.action = LinkRoute::Action::spotifyRedirect;
        if (name == kInvitePathComponent) readInvitePath(route, url->pathComponents(), 1);
        return route;
    }
    // Checked before the friend-invite host, so when both share an origin the backend's "/invite/"
    // layout wins.
    if (const auto start = invitePathStart(*url, inviteAddress)) {
        readInvitePath(route, url->pathComponents(), *start);
        return route;
    }
    // The link's host is lowered and compared exactly, so `friendInviteHost` must already be lower
    // case. A path that does not start at the root leaves a friend invite that is too short.
    if (scheme == "https" && host && !friendInviteHost.empty() && lowerCased(*host) == friendInviteHost) {
        const auto components = url->pathComponents();
        route.action = LinkRoute::Action::friendInvite;
        if (!components.empty() && components[0] == "/") readInvitePath(route, components, 1);
    }
    return route;
}

std::optional<std::string> inviteURL(std::string_view inviterUID, std::string_view inviteToken,
                                     std::string_view friendInviteHost) {
    // Once checked, the parts hold only unreserved URL characters, so encoding them in the path
    // leaves them as they are.
    if (!isValidInvitePart(inviterUID) || !isValidInvitePart(inviteToken) || friendInviteHost.empty()) {
        return std::nullopt;
    }
    core::UrlComponents components;
    components.setScheme("https");
    components.setHost(std::string(friendInviteHost));
    components.setPath("/" + std::string(inviterUID) + "/" + std::string(inviteToken));
    return components.string();
}

std::optional<std::string> serverInviteURL(std::string_view inviterUID, std::string_view inviteToken,
                                           std::string_view backendAddress) {
    if (!isValidInvitePart(inviterUID) || !isValidInvitePart(inviteToken) || backendAddress.empty()) {
        return std::nullopt;
    }
    std::string address(backendAddress);
    while (!address.empty() && address.back() == '/') address.pop_back();
    std::string text = address;
    text.append("/").append(kInvitePathComponent).append("/").append(inviterUID).append("/").append(inviteToken);
    // The text is parsed only to check it; the joined text itself is returned, not a reformatted
    // one.
    const auto url = core::Url::parse(text);
    if (!url || !url->host() || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
    return text;
}

// Empty rather than none, the form routeLink takes as "no backend".
std::string configuredInviteAddress() { return configuredBackendAddress().value_or(std::string()); }

std::optional<std::string> schemeInviteURL(std::string_view inviterUID, std::string_view inviteToken) {
    if (!isValidInvitePart(inviterUID) || !isValidInvitePart(inviteToken)) return std::nullopt;
    // No parse is needed: the scheme and component are fixed and the parts are already checked.
    std::string link = "plimset://";
    link.append(kInvitePathComponent).append("/").append(inviterUID).append("/").append(inviteToken);
    return link;
}

std::string inviteErrorMessage(const core::Error& error) {
    // Only errors of the backend functions' domain are told apart; an error from any other domain
    // reads as "could not load".
    if (error.domain == BackendFriends::functionsErrorDomain) {
        if (error.code == BackendFriends::notFoundCode) return inviteText::expired;
        if (error.code == BackendFriends::invalidArgumentCode) return inviteText::notValid;
    }
    return inviteText::couldNotLoad;
}

std::string friendsMessage(std::string_view inviterDisplayName) {
    return "You're now friends with " + std::string(inviterDisplayName) + "! Check the leaderboard to compete.";
}

}  // namespace social
