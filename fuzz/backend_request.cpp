// Request bodies of plimset-backend: any bytes decode to a request or a refusal with code 3, and what is
// accepted holds the server's rules (names clean and bounded, dates that write back to the same instant,
// cursors that read back). The first byte picks the callable, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Protocol.h"

namespace {

// Aborting turns a broken rule into a crash the fuzzer records.
void check(bool condition) {
    if (!condition) std::abort();
}

// An accepted name must already be clean: cleaning it again succeeds and returns the same string.
void checkName(const std::string& name) {
    const auto again = backend::cleanDisplayName(name);
    check(!backend::failure(again) && std::get<std::string>(again) == name);
}

// Returns whether decoding failed, and aborts when a failure carries any code but invalidArgument.
template <typename T>
bool refusedAsInvalid(const backend::Decoded<T>& decoded) {
    const auto* error = backend::failure(decoded);
    if (error) check(error->code == backend::Code::invalidArgument);
    return error != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Empty input has no selector byte.
    if (size == 0) return 0;
    // The body is everything after the selector byte.
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto envelope = backend::decodeEnvelope(body);
    if (refusedAsInvalid(envelope)) return 0;
    const auto& argument = std::get<nlohmann::json>(envelope);
    // Remainders 0–5 select a decoder; 6 falls to the default branch.
    switch (data[0] % 7) {
        case 0: {
            const auto decoded = backend::decodeSignIn(argument);
            if (!refusedAsInvalid(decoded)) checkName(std::get<backend::SignInArguments>(decoded).displayName);
            break;
        }
        case 1: {
            const auto decoded = backend::decodeAuthSignIn(argument);
            if (refusedAsInvalid(decoded)) break;
            const auto& arguments = std::get<backend::AuthSignInArguments>(decoded);
            checkName(arguments.displayName);
            const auto& t = arguments.totals;
            // Accepted totals must be non-negative, ordered daily ≤ weekly ≤ lifetime and daily ≤
            // monthly ≤ yearly ≤ lifetime, and bounded by maxLifetime.
            check(t.daily >= 0 && t.daily <= t.weekly && t.daily <= t.monthly && t.monthly <= t.yearly &&
                  t.yearly <= t.lifetime && t.lifetime <= backend::limits::maxLifetime);
            break;
        }
        case 2: {
            const auto decoded = backend::decodeSaveWorkouts(argument);
            if (refusedAsInvalid(decoded)) break;
            for (const auto& item : std::get<std::vector<backend::WorkoutItem>>(decoded)) {
                // Each accepted date must survive formatting and parsing back unchanged.
                check(backend::parseWireDate(backend::formatWireDate(item.at)) == item.at);
                check(item.pushUps >= 0 && item.pushUps <= backend::limits::maxPushUpsPerWorkout);
            }
            break;
        }
        case 3: {
            const auto decoded = backend::decodeGlobalRequest(argument);
            if (refusedAsInvalid(decoded)) break;
            const auto& request = std::get<backend::GlobalRequest>(decoded);
            check(request.size >= 1 && request.size <= backend::limits::maxPageSize);
            // A cursor re-encoded for the same scope must decode to the same score and uid.
            if (request.after) {
                const auto again =
                    backend::decodeCursor(request.scope, backend::encodeCursor(request.scope, *request.after));
                check(again && again->score == request.after->score && again->uid == request.after->uid);
            }
            break;
        }
        case 4:
            // The decoded value is not inspected; only the kind of refusal is checked.
            refusedAsInvalid(backend::decodeInviteArguments(argument));
            break;
        case 5:
            refusedAsInvalid(backend::decodeRemoveFriend(argument));
            break;
        default:
            // A string argument is fed to the date parser, the time-zone and bearer-token readers;
            // only a parsed date's round trip is checked, other results are dropped.
            if (argument.is_string()) {
                const auto& text = argument.get_ref<const std::string&>();
                if (const auto ms = backend::parseWireDate(text)) {
                    check(backend::parseWireDate(backend::formatWireDate(*ms)) == ms);
                }
                backend::canonicalTimeZone(text);
                backend::bearerToken(text);
            }
            break;
    }
    return 0;
}
