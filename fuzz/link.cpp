// Links from outside (the desktop, another instance, a script): any text routes or is refused; an invite link
// read gives parts that are valid and build the same link again, and built links always read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "social/DynamicLink.h"

namespace {
constexpr std::string_view host = "invite.plimset.app";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using social::LinkRoute;
    const LinkRoute route = social::routeLink(text, host);
    if (!(route == social::routeLink(text, host))) std::abort();
    const bool valid = route.invitePath == LinkRoute::InvitePath::valid;
    if (route.invite.has_value() != valid) std::abort();
    if (valid && route.action != LinkRoute::Action::friendInvite) std::abort();
    if (route.invite) {
        if (!social::isValidInvitePart(route.invite->inviterUID) ||
            !social::isValidInvitePart(route.invite->inviteToken)) {
            std::abort();
        }
        const auto again = social::inviteURL(route.invite->inviterUID, route.invite->inviteToken, host);
        if (!again) std::abort();
        const LinkRoute reread = social::routeLink(*again, host);
        if (!reread.invite || !(*reread.invite == *route.invite)) std::abort();
    }
    // The input as an identifier and a token (split at the first "/"): built only from valid parts, and then
    // read back as the same invite.
    const auto slash = text.find('/');
    const std::string_view uid = text.substr(0, slash);
    const std::string_view token = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    const auto built = social::inviteURL(uid, token, host);
    if (built.has_value() != (social::isValidInvitePart(uid) && social::isValidInvitePart(token))) std::abort();
    if (built) {
        const LinkRoute reread = social::routeLink(*built, host);
        if (!reread.invite || reread.invite->inviterUID != uid || reread.invite->inviteToken != token) std::abort();
    }
    return 0;
}
