#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace instance {

// What one start of the program hands the running instance: a link, a user activity's type, a quick action's
// type, a whole user activity (its JSON archive, as the assistant hands over one that carries an intent), or
// nothing but the wish to see the app (a plain start; its value is empty). Each may carry the desktop's proof
// that a person asked for it (the startup id or activation token of the start), which lets the instance bring
// its window forward past the desktop's focus-stealing prevention.
struct Delivery {
    enum class Kind { url, activity, quickAction, userActivity, activate };

    Kind kind = Kind::url;
    std::string value;
    std::string activationToken;

    bool operator==(const Delivery&) const = default;
};

// The socket's messages are outside input, read with these bounds: a message is one line of JSON,
// {"kind": "url" | "activity" | "quickAction" | "userActivity" | "activate", "value": TEXT}, with an optional
// "activationToken": TEXT, at most `maximumMessageBytes` with its line feed. A link is at most `maximumUrlLength` bytes
// of printable ASCII (links are percent-encoded) with a scheme; a type is 1 to `maximumTypeLength` letters, digits,
// '.', '_' or '-'; a user activity is a JSON object of at most `maximumActivityBytes` whose "activityType" is a type.
// What the object holds besides is the receiver's to check. An activation token is 1 to `maximumTokenLength` bytes of
// printable ASCII without spaces. The answer is one line too:
// {"ok": true} or {"ok": false, "error": TEXT}.
inline constexpr std::size_t maximumMessageBytes = 4096;
inline constexpr std::size_t maximumUrlLength = 2048;
inline constexpr std::size_t maximumTypeLength = 128;
inline constexpr std::size_t maximumActivityBytes = 3072;
inline constexpr std::size_t maximumTokenLength = 256;

// The startup id (X11's DESKTOP_STARTUP_ID) or activation token (Wayland's XDG_ACTIVATION_TOKEN) the desktop
// started this process with, when it is of a token's shape; empty otherwise.
std::string activationTokenFromEnvironment();

const char* kindName(Delivery::Kind kind);

// Whether the delivery's value is of its kind's shape; the error says what is wrong.
core::Result<void> check(const Delivery& delivery);
// The message line (with its line feed) of a checked delivery.
std::string encode(const Delivery& delivery);
// The delivery of one message line (the line feed optional); an error for anything else: too long, not JSON,
// not an object of exactly those fields, an unknown kind, a value or token out of shape.
core::Result<Delivery> decode(std::string_view message);

std::string encodeAnswer(const core::Result<void>& result);
// The answer's outcome: success, the refusal's text as the error, or an error for an answer out of shape.
core::Result<void> decodeAnswer(std::string_view answer);

core::Error deliveryError(long long code, const std::string& what);

}  // namespace instance
