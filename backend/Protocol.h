#pragma once

// The request decoder and reply encoder of plimset-backend: pure functions over JSON, with no storage and no
// network, so the tests and the fuzz target reach every rule without a running server. Every limit the server
// enforces is a constant here; a request that breaks one is refused with code 3 (invalid argument).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

// Error codes of the callable protocol (gRPC numbering) and their HTTP statuses.
enum class Code {
    invalidArgument = 3,
    notFound = 5,
    permissionDenied = 7,
    internal = 13,
    unavailable = 14,
    unauthenticated = 16
};

struct CallError {
    Code code;
    std::string message;
};

int httpStatus(Code code);
const char* statusName(Code code);

// A value or the refusal that kept it from being made.
template <typename T>
using Decoded = std::variant<T, CallError>;

template <typename T>
const CallError* failure(const Decoded<T>& decoded) {
    return std::get_if<CallError>(&decoded);
}

namespace limits {
inline constexpr std::size_t maxBodyBytes = 256 * 1024;
inline constexpr int maxJsonDepth = 16;
inline constexpr std::size_t maxDisplayNameCharacters = 64;
inline constexpr std::size_t maxDisplayNameBytes = 1024;  // before control and direction marks are removed
inline constexpr std::size_t maxPlayerIdBytes = 128;
inline constexpr std::size_t maxIdentifierBytes = 128;  // uids, tokens, secrets
inline constexpr std::size_t maxCursorBytes = 512;
inline constexpr std::size_t maxWorkoutsPerCall = 1000;
inline constexpr std::int64_t maxPushUpsPerWorkout = 10'000;
inline constexpr std::int64_t maxStoredWorkoutsPerUser = 100'000;
inline constexpr int maxPageSize = 100;
inline constexpr std::int64_t maxFriends = 1000;
inline constexpr std::int64_t maxLiveInvitesPerUser = 20;
// A new sign-in ends the oldest live session beyond these.
inline constexpr std::int64_t maxSessionsPerUser = 5;
// Upper bounds of the five totals: 100,000 push-ups a day at most, scaled by the period's length.
inline constexpr std::int64_t maxDaily = 100'000;
inline constexpr std::int64_t maxWeekly = 7 * maxDaily;
inline constexpr std::int64_t maxMonthly = 31 * maxDaily;
inline constexpr std::int64_t maxYearly = 366 * maxDaily;
inline constexpr std::int64_t maxLifetime = 1'000'000'000;
inline constexpr std::size_t maxTimeZoneBytes = 64;
}  // namespace limits

// --- Wire date: "yyyy-MM-dd'T'HH:mm:ss.SSS" then "Z" or an offset (+02:00, +0200, +02:00:00); at least one
// digit of fraction, cut to the millisecond. Milliseconds since 1970-01-01 UTC, from 0000-01-01T00:00:00.000Z to
// 9999-12-31T23:59:59.999Z: every date read is one the server can write back.
std::optional<std::int64_t> parseWireDate(std::string_view text);
std::string formatWireDate(std::int64_t millisecondsSince1970);

// --- Names: control characters (C0, C1) and bidirectional marks, embeddings, overrides and isolates are
// removed, blanks at both ends trimmed; invalid UTF-8, more than 64 characters left or nothing visible left (no
// letter, digit, punctuation or symbol but the Hangul fillers, the braille blank and the musical null notehead,
// which draw nothing) is a refusal.
Decoded<std::string> cleanDisplayName(std::string_view text);

// URL-safe base64 without padding (RFC 4648 section 5), and back; none for text outside that alphabet.
std::string encodeBase64Url(std::string_view bytes);
std::optional<std::string> decodeBase64Url(std::string_view text);

// URL-safe identifiers (A-Z a-z 0-9 - _), 1 to `maxBytes` long.
bool isUrlSafeIdentifier(std::string_view text, std::size_t maxBytes = limits::maxIdentifierBytes);

// --- Time zones and periods.
// The zone's canonical identifier when ICU knows it ("Europe/Berlin", "UTC", "GMT+2" ...).
std::optional<std::string> canonicalTimeZone(std::string_view identifier);

// The instants (ms since 1970) at which the day, week, month and year containing `now` end in `zone`; weeks
// start on `firstWeekday` (1 = Sunday ... 7 = Saturday).
struct PeriodEnds {
    std::int64_t day = 0;
    std::int64_t week = 0;
    std::int64_t month = 0;
    std::int64_t year = 0;
};
PeriodEnds periodEnds(std::int64_t now, const std::string& zone, int firstWeekday);

// --- Scopes of the boards.
enum class Scope { allTime, monthly, weekly, yearly, today };
std::optional<Scope> scopeFromRawValue(std::string_view raw);
const char* rawValue(Scope scope);

// --- The envelope: a body {"data": ...} gives its data (null when absent).
Decoded<nlohmann::json> decodeEnvelope(std::string_view body);

// The sign-in route's argument.
struct SignInArguments {
    std::string playerId;
    std::string teamPlayerId;
    std::string displayName;
    std::optional<std::string> secret;
};
Decoded<SignInArguments> decodeSignIn(const nlohmann::json& data);

// "authSignIn": the five totals and the names the caller reports about itself.
struct Totals {
    std::int64_t lifetime = 0;
    std::int64_t daily = 0;
    std::int64_t weekly = 0;
    std::int64_t monthly = 0;
    std::int64_t yearly = 0;
};
struct AuthSignInArguments {
    std::string displayName;
    std::string gkId;
    std::string teamPlayerId;
    Totals totals;
};
Decoded<AuthSignInArguments> decodeAuthSignIn(const nlohmann::json& data);

// "userSaveWorkouts": one JSON text holding {"workouts": [{"timestamp": wire date, "pushUps": n}, ...]}.
struct WorkoutItem {
    std::string timestampText;
    std::int64_t at = 0;  // ms since 1970
    std::int64_t pushUps = 0;
};
Decoded<std::vector<WorkoutItem>> decodeSaveWorkouts(const nlohmann::json& data);

// "leaderboardGlobal": one JSON text holding {"startAfterId": text, "scope": raw value, "size": n}.
struct Cursor {
    std::int64_t score = 0;
    std::string uid;
};
struct GlobalRequest {
    Scope scope = Scope::allTime;
    std::optional<Cursor> after;
    int size = 25;
};
Decoded<GlobalRequest> decodeGlobalRequest(const nlohmann::json& data);
std::string encodeCursor(Scope scope, const Cursor& cursor);
std::optional<Cursor> decodeCursor(Scope scope, std::string_view text);

// "friendsGetInviterInfo" and "friendsAcceptInvite".
struct InviteArguments {
    std::string inviterUid;
    std::string inviteToken;
};
Decoded<InviteArguments> decodeInviteArguments(const nlohmann::json& data);

// "friendsRemove".
Decoded<std::string> decodeRemoveFriend(const nlohmann::json& data);

// Callables without an argument accept a missing or null data, or an empty object.
std::optional<CallError> decodeNoArgument(const nlohmann::json& data);

// Bearer token of an Authorization header, or none.
std::optional<std::string> bearerToken(std::string_view header);

// --- Replies.
std::string encodeResult(const nlohmann::json& result);
std::string encodeError(const CallError& error);

}  // namespace backend
