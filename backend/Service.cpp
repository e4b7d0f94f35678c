#include "Service.h"

#include <climits>
#include <cstdio>
#include <map>
#include <set>

namespace backend {
namespace {

CallError invalid(std::string message) { return {Code::invalidArgument, std::move(message)}; }

// Each friend's display name once: a name already taken gets " (2)", " (3)" ... with the first number whose
// result is free. The caller comes first, so keeps their own name.
std::vector<std::string> uniqueNames(const std::vector<FriendEntry>& entries) {
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const auto& entry : entries) taken.insert(entry.displayName);
    std::set<std::string> given;
    for (const auto& entry : entries) {
        std::string name = entry.displayName;
        if (given.count(name)) {
            for (int n = 2;; ++n) {
                std::string candidate = entry.displayName + " (" + std::to_string(n) + ")";
                if (!taken.count(candidate) && !given.count(candidate)) {
                    name = std::move(candidate);
                    break;
                }
            }
        }
        given.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

ServiceResponse refusal(const CallError& error) { return Service::errorResponse(error); }

ServiceResponse success(const nlohmann::json& result) { return {200, encodeResult(result)}; }

// A JSON text reply; invalid UTF-8 (which cleaned names cannot hold) would be replaced rather than thrown.
std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What a handler gets: the decoded `data`, the caller (absent only for signIn), the request's time.
struct Call {
    Store& store;
    const ServiceOptions& options;
    const ServiceRequest& request;
    const nlohmann::json& data;
    const Caller* caller;
    std::int64_t now;
};

ServiceResponse signIn(const Call& call) {
    const auto arguments = decodeSignIn(call.data);
    if (const auto* error = failure(arguments)) return refusal(*error);
    const auto outcome =
        call.store.signIn(std::get<SignInArguments>(arguments), call.now, call.options.sessionLifetime);
    if (const auto* error = failure(outcome)) return refusal(*error);
    const auto& signedIn = std::get<SignInOutcome>(outcome);
    nlohmann::json result{
        {"uid", signedIn.uid}, {"token", signedIn.token}, {"expires", formatWireDate(signedIn.expires)}};
    if (signedIn.secret) result["secret"] = *signedIn.secret;
    return success(result);
}

// The caller's zone and first weekday from the headers: UTC and Monday when missing.
Decoded<std::pair<std::string, int>> callersCalendar(const ServiceRequest& request) {
    std::string zone = "UTC";
    if (!request.timeZone.empty()) {
        const auto canonical = canonicalTimeZone(request.timeZone);
        if (!canonical) return invalid("X-Plimset-Time-Zone names no time zone");
        zone = *canonical;
    }
    int firstWeekday = 2;
    if (!request.firstWeekday.empty()) {
        const std::string& text = request.firstWeekday;
        if (text.size() != 1 || text[0] < '1' || text[0] > '7') {
            return invalid("X-Plimset-First-Weekday must be 1 (Sunday) to 7 (Saturday)");
        }
        firstWeekday = text[0] - '0';
    }
    return std::pair{zone, firstWeekday};
}

ServiceResponse authSignIn(const Call& call) {
    const auto decoded = decodeAuthSignIn(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    const auto& arguments = std::get<AuthSignInArguments>(decoded);
    if (arguments.gkId != call.caller->playerId || arguments.teamPlayerId != call.caller->teamPlayerId) {
        return refusal({Code::permissionDenied, "gkId and teamPlayerId must be the signed-in player's"});
    }
    const auto calendar = callersCalendar(call.request);
    if (const auto* error = failure(calendar)) return refusal(*error);
    const auto& [zone, firstWeekday] = std::get<std::pair<std::string, int>>(calendar);
    call.store.reportTotals(call.caller->uid, arguments, periodEnds(call.now, zone, firstWeekday), zone, call.now);
    return success({{"uid", call.caller->uid}});
}

ServiceResponse userSaveWorkouts(const Call& call) {
    const auto decoded = decodeSaveWorkouts(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    const auto& items = std::get<std::vector<WorkoutItem>>(decoded);
    if (const auto error = call.store.saveWorkouts(call.caller->uid, items)) return refusal(*error);
    nlohmann::json saved = nlohmann::json::array();
    std::set<std::string> echoed;
    for (const auto& item : items) {
        if (echoed.insert(item.timestampText).second) saved.push_back(item.timestampText);
    }
    return success({{"workoutsSaved", saved}});
}

// A download of the caller's workouts, written page by page as the connection takes it: the reply's bytes are
// those of one JSON text holding {"workouts": [{"date", "pushUps"}, ...]} (keys in that order, no blanks) as the
// string `result`, but no more than a page of rows is ever held. Each page is read on a connection of its own,
// after the instant the previous page ended with (a keyset, on the table's key): the list is in date order and
// names each instant once, every workout kept before the download began and still kept is in it, and a save
// made meanwhile shows in it as far as the pages not yet read reach.
class WorkoutDownload final : public ReplyStream {
public:
    WorkoutDownload(Store& store, std::string uid) : store_(store), uid_(std::move(uid)) {}

    bool next(std::string& piece) override {
        if (ended_) return false;
        piece.clear();
        if (!after_) piece += R"({"result":"{\"workouts\":[)";
        const auto page = store_.workoutPage(uid_, after_, Service::downloadPageRows);
        piece.reserve(piece.size() + page.size() * 56 + 8);
        for (const auto& workout : page) {
            if (!first_) piece += ',';
            first_ = false;
            piece += R"({\"date\":\")";
            piece += formatWireDate(workout.at);
            piece += R"(\",\"pushUps\":)";
            piece += std::to_string(workout.pushUps);
            piece += '}';
        }
        if (page.size() < Service::downloadPageRows) {
            piece += R"(]}"})";
            ended_ = true;
        }
        after_ = page.empty() ? after_.value_or(INT64_MIN) : page.back().at;
        return true;
    }

    bool ended() const { return ended_; }

private:
    Store& store_;
    std::string uid_;
    std::optional<std::int64_t> after_;  // none before the first page
    bool first_ = true;
    bool ended_ = false;
};

// The first page is read here, so that a database that fails at once gets the error shape.
ServiceResponse userDownloadWorkouts(const Call& call) {
    if (const auto error = decodeNoArgument(call.data)) return refusal(*error);
    auto download = std::make_shared<WorkoutDownload>(call.store, call.caller->uid);
    ServiceResponse response;
    download->next(response.body);
    if (!download->ended()) response.rest = std::move(download);
    return response;
}

ServiceResponse leaderboardGlobal(const Call& call) {
    const auto decoded = decodeGlobalRequest(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    const auto& page = std::get<GlobalRequest>(decoded);
    auto entries = call.store.globalPage(page.scope, page.after, page.size + 1, call.now);
    nlohmann::json reply;
    if (entries.size() > static_cast<std::size_t>(page.size)) {
        entries.resize(static_cast<std::size_t>(page.size));
        reply["lastId"] = encodeCursor(page.scope, {entries.back().pushUps, entries.back().uid});
    }
    nlohmann::json scores = nlohmann::json::array();
    for (const auto& entry : entries) {
        scores.push_back({{"displayName", entry.displayName},
                          {"pushUps", entry.pushUps},
                          {"id", entry.playerId},
                          {"uid", entry.uid}});
    }
    reply["scores"] = std::move(scores);
    return success(jsonText(reply));
}

ServiceResponse leaderboardFriends2(const Call& call) {
    if (const auto error = decodeNoArgument(call.data)) return refusal(*error);
    const auto entries = call.store.friendsBoard(call.caller->uid, call.now);
    const auto names = uniqueNames(entries);
    struct Period {
        const char* key;
        std::int64_t Totals::*total;
    };
    static constexpr Period periods[] = {{"allTime", &Totals::lifetime},
                                         {"yearly", &Totals::yearly},
                                         {"monthly", &Totals::monthly},
                                         {"weekly", &Totals::weekly},
                                         {"today", &Totals::daily}};
    nlohmann::json reply = nlohmann::json::object();
    for (const auto& period : periods) {
        nlohmann::json members = nlohmann::json::object();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            members[names[i]] = {
                {"pushUps", entries[i].totals.*period.total}, {"id", entries[i].playerId}, {"uid", entries[i].uid}};
        }
        reply[period.key] = std::move(members);
    }
    return success(jsonText(reply));
}

ServiceResponse friendsCreateInviteToken(const Call& call) {
    if (const auto error = decodeNoArgument(call.data)) return refusal(*error);
    const std::string invite = call.store.createInvite(call.caller->uid, call.now, call.options.inviteLifetime);
    return success({{"inviterUID", call.caller->uid}, {"inviteToken", invite}});
}

ServiceResponse friendsGetInviterInfo(const Call& call) {
    const auto decoded = decodeInviteArguments(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    const auto& arguments = std::get<InviteArguments>(decoded);
    const auto name = call.store.inviterInfo(call.caller->uid, arguments, call.now);
    if (const auto* error = failure(name)) return refusal(*error);
    return success({{"displayName", std::get<std::string>(name)},
                    {"inviterUID", arguments.inviterUid},
                    {"inviteToken", arguments.inviteToken}});
}

ServiceResponse friendsAcceptInvite(const Call& call) {
    const auto decoded = decodeInviteArguments(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    if (const auto error = call.store.acceptInvite(call.caller->uid, std::get<InviteArguments>(decoded), call.now)) {
        return refusal(*error);
    }
    return success({{"accepted", true}});
}

ServiceResponse friendsRemove(const Call& call) {
    const auto decoded = decodeRemoveFriend(call.data);
    if (const auto* error = failure(decoded)) return refusal(*error);
    const auto& friendUid = std::get<std::string>(decoded);
    if (friendUid == call.caller->uid) return refusal(invalid("friendUID is the caller"));
    call.store.removeFriend(call.caller->uid, friendUid);
    return success({{"removed", true}});
}

// Every callable: its name on the wire, whether it needs a session, its handler.
struct Route {
    bool needsSession;
    ServiceResponse (*handler)(const Call&);
};

const std::map<std::string, Route, std::less<>>& routes() {
    static const std::map<std::string, Route, std::less<>> table{
        {"signIn", {false, signIn}},
        {"authSignIn", {true, authSignIn}},
        {"userSaveWorkouts", {true, userSaveWorkouts}},
        {"userDownloadWorkouts", {true, userDownloadWorkouts}},
        {"leaderboardGlobal", {true, leaderboardGlobal}},
        {"leaderboardFriends2", {true, leaderboardFriends2}},
        {"friendsCreateInviteToken", {true, friendsCreateInviteToken}},
        {"friendsGetInviterInfo", {true, friendsGetInviterInfo}},
        {"friendsAcceptInvite", {true, friendsAcceptInvite}},
        {"friendsRemove", {true, friendsRemove}},
    };
    return table;
}

}  // namespace

Service::Service(Store& store, const Clock& clock, ServiceOptions options)
    : store_(store), clock_(clock), options_(options) {}

ServiceResponse Service::errorResponse(const CallError& error) { return {httpStatus(error.code), encodeError(error)}; }

namespace {

// A failure of the database, or of the server, as the reply the caller gets.
ServiceResponse failureResponse(const std::string& name) {
    try {
        throw;
    } catch (const Unavailable& busy) {
        std::fprintf(stderr, "plimset-backend: %s refused: %s\n", name.c_str(), busy.what());
        return Service::errorResponse(
            {Code::unavailable, "The server is busy or its database is not answering: try again later"});
    } catch (const StorageFull& full) {
        std::fprintf(stderr, "plimset-backend: %s refused: %s\n", name.c_str(), full.what());
        return Service::errorResponse({Code::unavailable, "The server's storage is full: try again later"});
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "plimset-backend: %s failed: %s\n", name.c_str(), failure.what());
    }
    return Service::errorResponse({Code::internal, "Internal error"});
}

ServiceResponse unauthenticated() {
    return Service::errorResponse({Code::unauthenticated, "Sign in first: the session is missing or expired"});
}

}  // namespace

// The one wrapper around every handler: the envelope decoded, the caller taken from the session token alone,
// refusals and database failures turned into the error shape.
ServiceResponse Service::handle(const ServiceRequest& request, const std::optional<Caller>& known) {
    const auto route = routes().find(request.name);
    if (route == routes().end()) return errorResponse({Code::notFound, "No such function"});
    try {
        const auto envelope = decodeEnvelope(request.body);
        if (const auto* error = failure(envelope)) return errorResponse(*error);
        const std::int64_t now = clock_.now();
        std::optional<Caller> caller;
        if (route->second.needsSession) {
            caller = known;
            const auto token = bearerToken(request.authorization);
            if (!caller && token) caller = store_.authenticate(*token, now);
            if (!caller) return unauthenticated();
        }
        const Call call{store_, options_, request, std::get<nlohmann::json>(envelope), caller ? &*caller : nullptr,
                        now};
        return route->second.handler(call);
    } catch (const std::exception&) {
        return failureResponse(request.name);
    }
}

std::variant<Caller, ServiceResponse> Service::identify(const ServiceRequest& request) {
    const auto route = routes().find(request.name);
    if (route == routes().end()) return errorResponse({Code::notFound, "No such function"});
    try {
        // The session alone: the body (up to 256 KiB) is read on the heavy lane once the call has a place there, so
        // that a flood of calls without a session costs a database look-up each, not a parse.
        const auto token = bearerToken(request.authorization);
        std::optional<Caller> caller;
        if (token) caller = store_.authenticate(*token, clock_.now());
        if (!caller) return unauthenticated();
        return *caller;
    } catch (const std::exception&) {
        return failureResponse(request.name);
    }
}

bool Service::heavy(const ServiceRequest& request) { return heavy(request.name, request.body.size()); }

bool Service::heavy(const std::string& name, std::size_t bodyBytes) {
    return name == "userDownloadWorkouts" || (name == "userSaveWorkouts" && bodyBytes > heavySaveBytes);
}

std::optional<std::string> Service::invitationInviter(const std::string& inviterUid, const std::string& inviteToken) {
    // No caller: nobody viewing the page is the inviter.
    const auto name = store_.inviterInfo({}, {inviterUid, inviteToken}, clock_.now());
    if (failure(name)) return std::nullopt;
    return std::get<std::string>(name);
}

}  // namespace backend
