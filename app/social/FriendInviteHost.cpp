/*
 * Reads the friend-invite host from the settings suite, falls back to the default host when the
 * stored value fails isHostName, and lowers the host it returns.
 */
#include "social/FriendInviteHost.h"

#include <algorithm>

#include "core/SettingsSuite.h"

namespace social {

// Counts each label's length as it goes. A leading dot, or two dots in a row, meets a zero count,
// and a trailing dot ends at zero, so "a..b" and "a." both fail.
bool FriendInviteHost::isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed || ++label > 63) return false;
    }
    return label > 0;
}

std::string FriendInviteHost::read(const core::SettingsSuite& suite) {
    const auto stored = suite.stringValue(settingsKey);
    if (!stored || !isHostName(*stored)) return defaultHost;
    std::string host = *stored;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return host;
}

std::string FriendInviteHost::current() { return read(core::SettingsSuite::standard()); }

}  // namespace social
