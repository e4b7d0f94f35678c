#pragma once

// The routes of plimset-backend, without the network: a request (route name, headers that matter, body) in,
// an HTTP status and a JSON body out. The HTTP server hands every POST here.

#include <cstdint>
#include <optional>
#include <string>

#include "Clock.h"
#include "Store.h"

namespace backend {

struct ServiceRequest {
    std::string name;           // the path without its slash: "authSignIn", "signIn", ...
    std::string authorization;  // the Authorization header
    std::string timeZone;       // X-Plimset-Time-Zone
    std::string firstWeekday;   // X-Plimset-First-Weekday
    std::string body;
};

struct ServiceResponse {
    int status = 200;
    std::string body;
};

struct ServiceOptions {
    std::int64_t sessionLifetime = 24LL * 3600 * 1000;
    std::int64_t inviteLifetime = 7LL * 24 * 3600 * 1000;
};

class Service {
public:
    Service(Store& store, const Clock& clock, ServiceOptions options = {});
    ServiceResponse handle(const ServiceRequest& request);

    // An error reply for failures outside the routes (unknown path, oversized body).
    static ServiceResponse errorResponse(const CallError& error);

private:
    Store& store_;
    const Clock& clock_;
    ServiceOptions options_;

public:
    // The display name of a live invitation's inviter, for the invitation's web page; none when the invitation
    // is unknown, of another inviter, or expired.
    std::optional<std::string> invitationInviter(const std::string& inviterUid, const std::string& inviteToken);
};

}  // namespace backend
