/*
 * Checks, encodes and decodes the one-line JSON messages that carry a start's delivery to the
 * running instance, and its answer back. decode takes outside bytes through size, line, JSON-shape
 * and field checks, then maps the kind text to Delivery::Kind. It then runs check, which
 * dispatches on the kind to the link, type, user-activity or token checks. encode and encodeAnswer
 * build the lines the other side decodes. Errors are in the instance.delivery domain: 1 for a
 * malformed message, 2 for an unknown kind, 3 for a value or token out of shape, 4 for an
 * unreadable answer, 5 for a refusal.
 */
#include "instance/Delivery.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace instance {
namespace {

bool isTypeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A scheme is a letter followed by letters, digits, '+', '-' or '.'. "mailto:x" passes with scheme
// "mailto", while "1http:x" and ":x" are refused.
bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

core::Result<void> checkUrl(const std::string& url) {
    if (url.empty()) return deliveryError(3, "the link is empty");
    if (url.size() > maximumUrlLength) return deliveryError(3, "the link is longer than 2048 bytes");
    // Rejects spaces, controls, DEL and every byte from 0x80 up, whatever the signedness of char.
    // Such bytes are negative under a signed char and at least 0x7f under an unsigned one.
    for (const char c : url) {
        if (c <= 0x20 || c >= 0x7f) return deliveryError(3, "the link holds a character that is not encoded");
    }
    // The first colon ends the scheme, so whatever follows it, further colons included, gets only
    // the byte test.
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return deliveryError(3, "the link has no scheme");
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i], i == 0)) return deliveryError(3, "the link has no scheme");
    }
    return {};
}

core::Result<void> checkType(const std::string& type) {
    if (type.empty() || type.size() > maximumTypeLength) {
        return deliveryError(3, "a type takes 1 to 128 characters");
    }
    for (const char c : type) {
        if (!isTypeCharacter(c)) return deliveryError(3, "a type takes only letters, digits, '.', '_' and '-'");
    }
    return {};
}

core::Result<void> checkActivity(const std::string& text) {
    if (text.size() > maximumActivityBytes) return deliveryError(3, "the user activity is longer than 3072 bytes");
    // Parsing with exceptions off yields a discarded value for bad JSON instead of throwing.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return deliveryError(3, "the user activity is not a JSON object");
    const auto type = json.find("activityType");
    if (type == json.end() || !type->is_string()) return deliveryError(3, "the user activity has no type");
    return checkType(type->get<std::string>());
}

core::Result<void> checkToken(const std::string& token) {
    if (token.empty() || token.size() > maximumTokenLength) {
        return deliveryError(3, "an activation token takes 1 to 256 characters");
    }
    for (const char c : token) {
        if (c <= 0x20 || c >= 0x7f) return deliveryError(3, "an activation token holds a character it cannot hold");
    }
    return {};
}

}  // namespace

core::Error deliveryError(long long code, const std::string& what) {
    return core::Error::make("instance.delivery", code, what);
}

// Kind::url, and any value outside the enumerators, fall through the switch to "url", which decode
// maps back to Kind::url.
const char* kindName(Delivery::Kind kind) {
    switch (kind) {
        case Delivery::Kind::activity:
            return "activity";
        case Delivery::Kind::quickAction:
            return "quickAction";
        case Delivery::Kind::userActivity:
            return "userActivity";
        case Delivery::Kind::activate:
            return "activate";
        case Delivery::Kind::url:
            break;
    }
    return "url";
}

core::Result<void> check(const Delivery& delivery) {
    // An empty token means none and is not checked; a present one must be well formed whatever the
    // kind.
    if (!delivery.activationToken.empty()) {
        if (auto token = checkToken(delivery.activationToken); !token) return token;
    }
    switch (delivery.kind) {
        case Delivery::Kind::activate:
            if (!delivery.value.empty()) return deliveryError(3, "a start that only shows the app carries no value");
            return {};
        case Delivery::Kind::url:
            return checkUrl(delivery.value);
        case Delivery::Kind::userActivity:
            return checkActivity(delivery.value);
        case Delivery::Kind::activity:
        case Delivery::Kind::quickAction:
            break;
    }
    // Activities and quick actions carry a bare type, checked the same way as a user activity's
    // activityType.
    return checkType(delivery.value);
}

std::string encode(const Delivery& delivery) {
    nlohmann::json message{{"kind", kindName(delivery.kind)}, {"value", delivery.value}};
    // The field is left out when there is no token, so decode sees exactly two fields.
    if (!delivery.activationToken.empty()) message["activationToken"] = delivery.activationToken;
    // A link from the command line may hold any bytes: they go out as U+FFFD rather than throw.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string activationTokenFromEnvironment() {
    // The Wayland token is tried first; a variable whose value is not of a token's shape is passed
    // over for the next.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && checkToken(value)) return value;
    }
    return {};
}

core::Result<Delivery> decode(std::string_view message) {
    // The limit is tested before the line feed is dropped, so the feed counts toward it: a
    // 4096-byte object plus its line feed is 4097 bytes and refused.
    if (message.size() > maximumMessageBytes) return deliveryError(1, "the message is longer than 4096 bytes");
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    if (message.find('\n') != std::string_view::npos) return deliveryError(1, "the message is more than one line");
    // Invalid UTF-8 and nesting are refused by the parser without throwing.
    const auto json = nlohmann::json::parse(message, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return deliveryError(1, "the message is not a JSON object");
    const bool hasToken = json.contains("activationToken");
    // Requires exactly two fields, or three with a token, with both required ones present. So
    // {"kind":"url","value":"x","foo":1} has three fields without a token and fails.
    if (json.size() != (hasToken ? 3u : 2u) || !json.contains("kind") || !json.contains("value")) {
        return deliveryError(1, "the message holds other fields than kind, value and activationToken");
    }
    const auto& kind = json["kind"];
    const auto& value = json["value"];
    if (!kind.is_string() || !value.is_string()) return deliveryError(1, "the kind and the value are not text");
    Delivery delivery;
    if (hasToken) {
        const auto& token = json["activationToken"];
        if (!token.is_string()) return deliveryError(1, "the activation token is not text");
        delivery.activationToken = token.get<std::string>();
        // An empty token is the same as none, and is never sent: a message carrying one is malformed.
        if (auto checked = checkToken(delivery.activationToken); !checked) return checked.error();
    }
    const auto& name = kind.get_ref<const std::string&>();
    if (name == "url") {
        delivery.kind = Delivery::Kind::url;
    } else if (name == "activity") {
        delivery.kind = Delivery::Kind::activity;
    } else if (name == "quickAction") {
        delivery.kind = Delivery::Kind::quickAction;
    } else if (name == "userActivity") {
        delivery.kind = Delivery::Kind::userActivity;
    } else if (name == "activate") {
        delivery.kind = Delivery::Kind::activate;
    } else {
        return deliveryError(2, "unknown kind of delivery");
    }
    // The kind is set before check runs, since check dispatches on it.
    delivery.value = value.get<std::string>();
    if (auto checked = check(delivery); !checked) return checked.error();
    return delivery;
}

std::string encodeAnswer(const core::Result<void>& result) {
    nlohmann::json answer = {{"ok", result.ok()}};
    if (!result) answer["error"] = result.error().localizedDescription;
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

core::Result<void> decodeAnswer(std::string_view answer) {
    if (answer.size() > maximumMessageBytes) return deliveryError(4, "the running instance's answer is too long");
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    // Fields other than ok and error are ignored in an answer.
    if (json.is_discarded() || !json.is_object() || !json.contains("ok") || !json["ok"].is_boolean()) {
        return deliveryError(4, "the running instance's answer cannot be read");
    }
    if (json["ok"].get<bool>()) return {};
    const auto error = json.find("error");
    // A refusal with no text error becomes "refused".
    return deliveryError(5, error != json.end() && error->is_string() ? error->get<std::string>() : "refused");
}

}  // namespace instance
