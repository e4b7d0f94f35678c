#include "Service.h"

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

}  // namespace

Service::Service(Store& store, const Clock& clock, ServiceOptions options)
    : store_(store), clock_(clock), options_(options) {}

ServiceResponse Service::errorResponse(const CallError& error) { return {httpStatus(error.code), encodeError(error)}; }

ServiceResponse Service::handle(const ServiceRequest& request) {
    static const std::set<std::string> callables{"signIn",
                                                 "authSignIn",
                                                 "userSaveWorkouts",
                                                 "userDownloadWorkouts",
                                                 "leaderboardGlobal",
                                                 "leaderboardFriends2",
                                                 "friendsCreateInviteToken",
                                                 "friendsGetInviterInfo",
                                                 "friendsAcceptInvite",
                                                 "friendsRemove"};
    if (!callables.count(request.name)) return errorResponse({Code::notFound, "No such function"});
    try {
        const auto envelope = decodeEnvelope(request.body);
        if (const auto* error = failure(envelope)) return errorResponse(*error);
        const nlohmann::json& data = std::get<nlohmann::json>(envelope);
        const std::int64_t now = clock_.now();

        if (request.name == "signIn") {
            const auto arguments = decodeSignIn(data);
            if (const auto* error = failure(arguments)) return errorResponse(*error);
            const auto outcome = store_.signIn(std::get<SignInArguments>(arguments), now, options_.sessionLifetime);
            if (const auto* error = failure(outcome)) return errorResponse(*error);
            const auto& signedIn = std::get<SignInOutcome>(outcome);
            nlohmann::json result{
                {"uid", signedIn.uid}, {"token", signedIn.token}, {"expires", formatWireDate(signedIn.expires)}};
            if (signedIn.secret) result["secret"] = *signedIn.secret;
            return {200, encodeResult(result)};
        }

        // Every callable: the caller comes from the session token alone.
        const auto token = bearerToken(request.authorization);
        const auto caller = token ? store_.authenticate(*token, now) : std::nullopt;
        if (!caller) return errorResponse({Code::unauthenticated, "Sign in first: the session is missing or expired"});

        if (request.name == "authSignIn") {
            const auto decoded = decodeAuthSignIn(data);
            if (const auto* error = failure(decoded)) return errorResponse(*error);
            const auto& arguments = std::get<AuthSignInArguments>(decoded);
            if (arguments.gkId != caller->playerId || arguments.teamPlayerId != caller->teamPlayerId) {
                return errorResponse({Code::permissionDenied, "gkId and teamPlayerId must be the signed-in player's"});
            }
            std::string zone = "UTC";
            if (!request.timeZone.empty()) {
                const auto canonical = canonicalTimeZone(request.timeZone);
                if (!canonical) return errorResponse(invalid("X-Plimset-Time-Zone names no time zone"));
                zone = *canonical;
            }
            int firstWeekday = 2;
            if (!request.firstWeekday.empty()) {
                if (request.firstWeekday.size() != 1 || request.firstWeekday[0] < '1' ||
                    request.firstWeekday[0] > '7') {
                    return errorResponse(invalid("X-Plimset-First-Weekday must be 1 (Sunday) to 7 (Saturday)"));
                }
                firstWeekday = request.firstWeekday[0] - '0';
            }
            store_.reportTotals(caller->uid, arguments, periodEnds(now, zone, firstWeekday), zone, now);
            return {200, encodeResult({{"uid", caller->uid}})};
        }

        if (request.name == "userSaveWorkouts") {
            const auto decoded = decodeSaveWorkouts(data);
            if (const auto* error = failure(decoded)) return errorResponse(*error);
            const auto& items = std::get<std::vector<WorkoutItem>>(decoded);
            if (const auto error = store_.saveWorkouts(caller->uid, items)) return errorResponse(*error);
            nlohmann::json saved = nlohmann::json::array();
            std::set<std::string> echoed;
            for (const auto& item : items) {
                if (echoed.insert(item.timestampText).second) saved.push_back(item.timestampText);
            }
            return {200, encodeResult({{"workoutsSaved", saved}})};
        }

        if (request.name == "userDownloadWorkouts") {
            if (const auto error = decodeNoArgument(data)) return errorResponse(*error);
            nlohmann::json list = nlohmann::json::array();
            for (const auto& workout : store_.workouts(caller->uid)) {
                list.push_back({{"date", formatWireDate(workout.at)}, {"pushUps", workout.pushUps}});
            }
            return {200, encodeResult(nlohmann::json{{"workouts", list}}.dump())};
        }

        if (request.name == "leaderboardGlobal") {
            const auto decoded = decodeGlobalRequest(data);
            if (const auto* error = failure(decoded)) return errorResponse(*error);
            const auto& page = std::get<GlobalRequest>(decoded);
            auto entries = store_.globalPage(page.scope, page.after, page.size + 1, now);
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
            return {200, encodeResult(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))};
        }

        if (request.name == "leaderboardFriends2") {
            if (const auto error = decodeNoArgument(data)) return errorResponse(*error);
            const auto entries = store_.friendsBoard(caller->uid, now);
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
                    members[names[i]] = {{"pushUps", entries[i].totals.*period.total},
                                         {"id", entries[i].playerId},
                                         {"uid", entries[i].uid}};
                }
                reply[period.key] = std::move(members);
            }
            return {200, encodeResult(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))};
        }

        if (request.name == "friendsCreateInviteToken") {
            if (const auto error = decodeNoArgument(data)) return errorResponse(*error);
            const std::string invite = store_.createInvite(caller->uid, now, options_.inviteLifetime);
            return {200, encodeResult({{"inviterUID", caller->uid}, {"inviteToken", invite}})};
        }

        if (request.name == "friendsGetInviterInfo" || request.name == "friendsAcceptInvite") {
            const auto decoded = decodeInviteArguments(data);
            if (const auto* error = failure(decoded)) return errorResponse(*error);
            const auto& arguments = std::get<InviteArguments>(decoded);
            if (request.name == "friendsAcceptInvite") {
                if (const auto error = store_.acceptInvite(caller->uid, arguments, now)) return errorResponse(*error);
                return {200, encodeResult({{"accepted", true}})};
            }
            const auto name = store_.inviterInfo(caller->uid, arguments, now);
            if (const auto* error = failure(name)) return errorResponse(*error);
            return {200, encodeResult({{"displayName", std::get<std::string>(name)},
                                       {"inviterUID", arguments.inviterUid},
                                       {"inviteToken", arguments.inviteToken}})};
        }

        // friendsRemove
        const auto decoded = decodeRemoveFriend(data);
        if (const auto* error = failure(decoded)) return errorResponse(*error);
        const auto& friendUid = std::get<std::string>(decoded);
        if (friendUid == caller->uid) return errorResponse(invalid("friendUID is the caller"));
        store_.removeFriend(caller->uid, friendUid);
        return {200, encodeResult({{"removed", true}})};
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "plimset-backend: %s failed: %s\n", request.name.c_str(), failure.what());
        return errorResponse({Code::internal, "Internal error"});
    }
}

std::optional<std::string> Service::invitationInviter(const std::string& inviterUid, const std::string& inviteToken) {
    // No caller: nobody viewing the page is the inviter.
    const auto name = store_.inviterInfo({}, {inviterUid, inviteToken}, clock_.now());
    if (failure(name)) return std::nullopt;
    return std::get<std::string>(name);
}

}  // namespace backend
