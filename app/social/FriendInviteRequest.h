#pragma once

#include <string>

namespace social {

// An invite to become friends, as the backend describes it.
struct FriendInviteRequest {
    std::string inviterUID;
    std::string inviteToken;
    std::string inviterDisplayName;

    bool operator==(const FriendInviteRequest&) const = default;
};

}  // namespace social
