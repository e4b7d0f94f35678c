#include "social/DynamicLink.h"

#include <algorithm>
#include <array>

#include "core/Url.h"
#include "core/UrlComponents.h"
#include "social/BackendFriends.h"

namespace social {
namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

constexpr std::array<std::string_view, 2> customSchemes = {"plimset", "zudozuzevu"};

}  // namespace

bool isValidInvitePart(std::string_view part) {
    if (part.empty() || part.size() > 128) return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

LinkRoute routeLink(std::string_view text, std::string_view friendInviteHost) {
    LinkRoute route;
    const auto url = core::Url::parse(text);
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
        return route;
    }
    if (scheme == "https" && host && !friendInviteHost.empty() && lowerCased(*host) == friendInviteHost) {
        route.action = LinkRoute::Action::friendInvite;
        // "/", the identifier, the token; further components are ignored.
        const auto components = url->pathComponents();
        if (components.size() < 3 || components[0] != "/") return route;
        if (!isValidInvitePart(components[1]) || !isValidInvitePart(components[2])) {
            route.invitePath = LinkRoute::InvitePath::invalid;
            return route;
        }
        route.invitePath = LinkRoute::InvitePath::valid;
        route.invite = FriendInviteLink{components[1], components[2]};
    }
    return route;
}

std::optional<std::string> inviteURL(std::string_view inviterUID, std::string_view inviteToken,
                                     std::string_view friendInviteHost) {
    if (!isValidInvitePart(inviterUID) || !isValidInvitePart(inviteToken) || friendInviteHost.empty()) {
        return std::nullopt;
    }
    core::UrlComponents components;
    components.setScheme("https");
    components.setHost(std::string(friendInviteHost));
    components.setPath("/" + std::string(inviterUID) + "/" + std::string(inviteToken));
    return components.string();
}

std::string inviteErrorMessage(const core::Error& error) {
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
