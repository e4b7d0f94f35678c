#pragma once

#include <string>
#include <string_view>

namespace core {
class SettingsSuite;
}

namespace social {

// The host of friend-invite links, a setting of the standard suite under "friendInviteHost" (a deployment
// points it at its backend's link domain); our own domain when unset. A stored value that is no host name
// (letters, digits, "-" and "." only, 1 to 253 characters, no empty label) is ignored. Always lower case.
class FriendInviteHost {
public:
    static constexpr const char* settingsKey = "friendInviteHost";
    static constexpr const char* defaultHost = "invite.plimset.app";

    static std::string current();
    static std::string read(const core::SettingsSuite& suite);
    static bool isHostName(std::string_view text);
};

}  // namespace social
