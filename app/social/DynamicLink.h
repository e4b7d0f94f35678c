#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"

namespace social {

// The path component that names an invitation: "<backend address>/invite/<identifier>/<token>" on the web, and
// "plimset://invite/<identifier>/<token>" in the app's own scheme.
inline constexpr const char* kInvitePathComponent = "invite";

// The inviter's identifier and the invite token of a friend-invite link.
struct FriendInviteLink {
    std::string inviterUID;
    std::string inviteToken;

    bool operator==(const FriendInviteLink&) const = default;
};

// What a link that reaches the app asks for. The rules, first that holds:
//   widget://stats (scheme and host exactly)                    the statistics
//   plimset:// or zudozuzevu:// (scheme exactly), host in any case:
//     start                                                     a workout
//     stats                                                     the statistics
//     spotify                                                   the music service's redirect (the whole link)
//     invite, then /<identifier>/<token>                        a friend invite
//   the backend's address (scheme and port exactly, host in any case) then /invite/<identifier>/<token>
//                                                               a friend invite
//   https:// on the friend-invite host (host in any case)       a friend invite (links made before invitations
//                                                               named the backend)
// Anything else, text that is no URL included, is not ours.
struct LinkRoute {
    enum class Action { none, openStats, openWorkout, spotifyRedirect, friendInvite };
    // How the path of a friend-invite link reads: fewer than an identifier and a token (nothing is shown), an
    // identifier or token that is not 1 to 128 of [A-Za-z0-9_-] (the link "isn't valid"), or a sound invite.
    enum class InvitePath { tooShort, invalid, valid };

    Action action = Action::none;
    InvitePath invitePath = InvitePath::tooShort;
    // The identifier and the token, when `invitePath` is valid.
    std::optional<FriendInviteLink> invite;

    bool operator==(const LinkRoute&) const = default;
};

// The route of the link `text` (a URL as RFC 3986 writes it); `friendInviteHost` in lower case;
// `inviteAddress` the configured backend's address (empty: none).
LinkRoute routeLink(std::string_view text, std::string_view friendInviteHost, std::string_view inviteAddress = {});

// An identifier or token of an invite link may hold 1 to 128 of A-Z, a-z, 0-9, "_" and "-".
bool isValidInvitePart(std::string_view part);

// "https://<host>/<identifier>/<token>", each part percent-encoded; none when a part is not valid (see
// `isValidInvitePart`) or the host cannot stand in a URL.
std::optional<std::string> inviteURL(std::string_view inviterUID, std::string_view inviteToken,
                                     std::string_view friendInviteHost);

// "<backend address>/invite/<identifier>/<token>", the page the backend serves for an invitation; none when a
// part is not valid or the address is not an http(s) address.
std::optional<std::string> serverInviteURL(std::string_view inviterUID, std::string_view inviteToken,
                                           std::string_view backendAddress);
// The address of the configured backend, whose pages invitations name; empty when none is configured.
std::string configuredInviteAddress();
// "plimset://invite/<identifier>/<token>", the same invitation in the app's own scheme; none when a part is
// not valid.
std::optional<std::string> schemeInviteURL(std::string_view inviterUID, std::string_view inviteToken);

// The fixed English texts of the link and friend-invite flows.
namespace inviteText {
inline constexpr const char* loading = "Loading...";
inline constexpr const char* addingFriend = "Adding friend...";
inline constexpr const char* oops = "Oops!";
inline constexpr const char* ok = "OK";
inline constexpr const char* expired = "This invite link has expired. Ask your friend for a new one!";
inline constexpr const char* notValid = "This invite link isn't valid. Double-check the link!";
inline constexpr const char* couldNotLoad = "Couldn't load friend request. Check your connection and try again.";
inline constexpr const char* couldNotAdd = "Couldn't add friend. Check your connection and try again.";
inline constexpr const char* friendsTitle = "You're Friends! \xF0\x9F\x8E\x89";
inline constexpr const char* awesome = "Awesome!";
}  // namespace inviteText

// The message of the invite error alert for an error of the inviter's details: expired (the backend's "not
// found"), not valid (its "invalid argument"), or could not load (anything else).
std::string inviteErrorMessage(const core::Error& error);
// "You're now friends with <name>! Check the leaderboard to compete."
std::string friendsMessage(std::string_view inviterDisplayName);

}  // namespace social
