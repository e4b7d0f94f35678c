#pragma once

// The routes of plimset-backend, without the network: a request (route name, headers that matter, body) in,
// an HTTP status and a JSON body out. The HTTP server hands every POST here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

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

// The rest of a reply too large to hold whole, made a piece at a time as the connection takes it: each call of
// `next` gives the next piece, false once there is none. It throws when the database fails, and the connection
// is then cut short (the status has gone already).
class ReplyStream {
public:
    virtual ~ReplyStream() = default;
    virtual bool next(std::string& piece) = 0;
};

struct ServiceResponse {
    int status = 200;
    std::string body;  // the whole reply, or its first piece when `rest` follows
    std::shared_ptr<ReplyStream> rest;
};

struct ServiceOptions {
    std::int64_t sessionLifetime = 24LL * 3600 * 1000;
    std::int64_t inviteLifetime = 7LL * 24 * 3600 * 1000;
};

class Service {
public:
    Service(Store& store, const Clock& clock, ServiceOptions options = {});
    // The reply to a request. `known` is its caller when `identify` has found it already.
    ServiceResponse handle(const ServiceRequest& request, const std::optional<Caller>& known = std::nullopt);
    // The caller a call that needs a session is for, or the reply refusing the call: a missing, unknown or expired
    // session (code 16), a database that does not answer. Its body is not read here (`handle` does). The HTTP
    // layer asks this before a heavy call takes a place on its lane.
    std::variant<Caller, ServiceResponse> identify(const ServiceRequest& request);

    // An error reply for failures outside the routes (unknown path, oversized body).
    static ServiceResponse errorResponse(const CallError& error);

    // Whether a request is a heavy call: a download of workouts, or a save whose body is over `heavySaveBytes`
    // (about 300 workouts). The HTTP layer runs these apart, a few at once, so that they cannot take every
    // worker, processor and database connection from the other calls.
    static bool heavy(const ServiceRequest& request);
    // The same from a call's name and its body's length, as its head announces them.
    static bool heavy(const std::string& name, std::size_t bodyBytes);
    static constexpr std::size_t heavySaveBytes = 16 * 1024;
    // How many workouts a download reads and writes at once: what one download holds besides the bytes its
    // connection has not taken yet.
    static constexpr std::size_t downloadPageRows = 1000;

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
