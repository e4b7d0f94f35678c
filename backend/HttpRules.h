#pragma once

// The rules the HTTP layer applies before a request reaches the service, kept apart from the network so that
// they can be read and tested on their own: whose Host a request may name, which bodies count as JSON, how
// many costly calls an address may make, what an access log line shows, and the invitation's web page.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

// The names a request's Host header may give: the server's own address as the client reached it, the
// --listen name, `localhost` on loopback, and the names an operator gives for a server behind a balancer.
struct HostRule {
    std::string listen;                    // the --listen value
    int port = 0;                          // the port served
    std::vector<std::string> serverNames;  // --server-name values, any port
};

// True when `host` (a Host header: "name", "name:port", "1.2.3.4:port", "[::1]:port") names this server, reached
// at `localAddress` (the numeric address the connection arrived on).
bool hostAllowed(const HostRule& rule, std::string_view host, const std::string& localAddress);

// True for a callable's name: 1-64 of A-Z a-z 0-9.
bool isRouteName(std::string_view name);

// True for "application/json", with parameters ("; charset=utf-8") or in any case.
bool isJsonContentType(std::string_view contentType);

// A count of requests per address and window, for calls that cost the server (registration, invitations).
// Time is the server's clock; an address's window starts with its first request.
class RateLimiter {
public:
    RateLimiter(int limit, std::int64_t windowMs);
    // Counts one request of `address` at `now`; none when it is within the limit, else the seconds until the
    // address may call again.
    std::optional<std::int64_t> admit(const std::string& address, std::int64_t now);

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
    };
    int limit_;
    std::int64_t windowMs_;
    std::mutex mutex_;
    std::map<std::string, Window> windows_;
    std::int64_t lastSweep_ = 0;
};

// The path as an access log shows it: routes by name, an invitation's inviter and token hidden, any other path
// as "/...".
std::string loggedPath(std::string_view path);

// One access log line (no newline).
std::string accessLogLine(const std::string& time, std::string_view method, std::string_view path, int status,
                          std::int64_t milliseconds, std::size_t bytes);

// The invitation's path parts, when `path` is /invite/<inviterUID>/<inviteToken> with both parts URL-safe.
struct InvitationPath {
    std::string inviterUid;
    std::string inviteToken;
};
std::optional<InvitationPath> parseInvitationPath(std::string_view path);

std::string escapeHtml(std::string_view text);

// The page a browser shows for an invitation link: the inviter's name and a link into the app, or, without a
// name, the notice that the invitation is unknown or expired.
std::string invitationPage(const std::optional<std::string>& inviterName, const InvitationPath& invitation);
// The page of a browser that asked too often.
std::string tooManyRequestsPage();

}  // namespace backend
