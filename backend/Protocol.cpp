/*
 * Turns HTTP request bodies into checked, typed arguments and turns results and errors back into
 * JSON. decodeEnvelope parses the body within size and depth bounds and yields its "data" member,
 * which one of the decode functions then checks field by field. Each returns either the value or
 * the CallError from `invalid`, whose code httpStatus and statusName map for the reply. Display
 * names are cleaned by Unicode properties, wire dates are parsed to and formatted from UTC
 * milliseconds, periodEnds finds the next day, week, month and year boundary in a time zone, and
 * leaderboard cursors travel as base64url text tied to their board's scope.
 */
#include "Protocol.h"

#include <openssl/evp.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace backend {

// Code::internal, and any value without a case of its own, leaves the switch and is answered 500.
int httpStatus(Code code) {
    switch (code) {
        case Code::invalidArgument:
            return 400;
        case Code::notFound:
            return 404;
        case Code::permissionDenied:
            return 403;
        case Code::unauthenticated:
            return 401;
        case Code::unavailable:
            return 503;
        case Code::internal:
            break;
    }
    return 500;
}

// These are the names encodeError writes into the reply's "status" field; as in httpStatus,
// anything not listed becomes "INTERNAL".
const char* statusName(Code code) {
    switch (code) {
        case Code::invalidArgument:
            return "INVALID_ARGUMENT";
        case Code::notFound:
            return "NOT_FOUND";
        case Code::permissionDenied:
            return "PERMISSION_DENIED";
        case Code::unauthenticated:
            return "UNAUTHENTICATED";
        case Code::unavailable:
            return "UNAVAILABLE";
        case Code::internal:
            break;
    }
    return "INTERNAL";
}

namespace {

// Every rejection in this file goes through here, so a malformed argument is always answered 400.
CallError invalid(std::string message) { return {Code::invalidArgument, std::move(message)}; }

// Reads exactly `count` digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t count) {
    // The bounds test comes before any read, so a short text fails instead of reading past its
    // end. A sign or space is not a digit: digits("2024", 0, 4) gives 2024, while digits("+024",
    // 0, 4) fails.
    if (pos + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z.
constexpr std::int64_t earliestWireDate = -62'167'219'200'000;
// Both bounds are milliseconds from 1970-01-01 UTC. parseWireDate keeps every instant between
// them, so formatWireDate always has a four-digit year to print.
constexpr std::int64_t latestWireDate = 253'402'300'799'999;

// Rounds toward negative infinity where `/` truncates toward zero: floorDiv(-1, 86'400'000) is 0 -
// 1 = -1, so an instant one millisecond before 1970 falls on 1969-12-31.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Reads yyyy-MM-ddTHH:mm:ss, then 1 to 9 fraction digits, then "Z" or an offset, and returns UTC
// milliseconds. For example, "2024-02-29T12:00:00.5+01:00" gives millis 500 and offset 3600, which
// is 11:00:00.500 UTC.
std::optional<std::int64_t> parseWireDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.S...
    if (text.size() < 21 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.') {
        // Every separator has a fixed position. 21 characters is the shortest text that can hold
        // one fraction digit, and the zone is checked below.
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Four digits of year: well inside the standard calendar types' years.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                           std::chrono::day(*day)};
    // ok() rejects days a month lacks, such as 2023-02-29 or 04-31. Seconds stop at 59, so a leap
    // second ":60" is refused.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    std::size_t pos = 20;
    std::int64_t millis = 0;
    std::size_t fractionDigits = 0;
    // Only the first three digits count, and later ones are dropped, not rounded: ".123456" gives
    // 123. Ten or more digits fail.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (fractionDigits < 3) millis = millis * 10 + (text[pos] - '0');
        ++fractionDigits;
        ++pos;
        if (fractionDigits > 9) return std::nullopt;
    }
    if (fractionDigits == 0) return std::nullopt;
    // Scales a short fraction to milliseconds: ".5" reads as 5 and becomes 500, ".05" becomes 50.
    for (std::size_t i = fractionDigits; i < 3; ++i) millis *= 10;
    std::int64_t offsetSeconds = 0;
    // A time without "Z" or an offset is refused; local times are not taken in.
    if (pos >= text.size()) return std::nullopt;
    const std::string_view zone = text.substr(pos);
    if (zone != "Z") {
        const char sign = zone[0];
        if (sign != '+' && sign != '-') return std::nullopt;
        std::optional<unsigned> oh, om, os = 0u;
        // The three accepted forms are +hh:mm (6 characters), +hhmm (5) and +hh:mm:ss (9). Any
        // other length fails.
        if (zone.size() == 6 && zone[3] == ':') {
            oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        } else if (zone.size() == 5) {
            oh = digits(zone, 1, 2), om = digits(zone, 3, 2);
        } else if (zone.size() == 9 && zone[3] == ':' && zone[6] == ':') {
            oh = digits(zone, 1, 2), om = digits(zone, 4, 2), os = digits(zone, 7, 2);
        } else {
            return std::nullopt;
        }
        // The offset's hour has no limit of its own here; the 18-hour bound on the whole offset
        // below holds it.
        if (!oh || !om || !os || *om > 59 || *os > 59) return std::nullopt;
        const std::int64_t magnitude = *oh * 3600 + *om * 60 + *os;
        // Offsets reach 18 hours at most, +18:00 itself included.
        if (magnitude > 18 * 3600) return std::nullopt;
        offsetSeconds = sign == '-' ? -magnitude : magnitude;
    }
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // Subtracting the offset turns local time into UTC. "12:00:00+01:00" gives 11:00:00, and a "-"
    // offset adds instead.
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    const std::int64_t instant = seconds * 1000 + millis;
    // An offset can carry the year 0000 or 9999 out of the four digits the server writes dates with: such an
    // instant could not be sent back as a wire date, so it is not taken in.
    if (instant < earliestWireDate || instant > latestWireDate) return std::nullopt;
    return instant;
}

// Always writes UTC with "Z" and exactly three fraction digits, a form parseWireDate reads back.
// For example, ms = -1 gives days -1 and inDay 86'399'999, which prints as
// 1969-12-31T23:59:59.999Z.
std::string formatWireDate(std::int64_t ms) {
    const std::int64_t days = floorDiv(ms, 86'400'000);
    const std::int64_t inDay = ms - days * 86'400'000;
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
    char buffer[64];
    // inDay lies in [0, 86'399'999] because of floorDiv, so the hours come out between 00 and 23
    // and no field is negative.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(inDay / 3'600'000), static_cast<long long>(inDay / 60'000 % 60),
                  static_cast<long long>(inDay / 1000 % 60), static_cast<long long>(inDay % 1000));
    return buffer;
}

namespace {

// Drops the C0 controls, DEL and the C1 controls, the bidirectional marks, embeddings, overrides
// and isolates, the line and paragraph separators, and the byte order mark. These characters are
// removed silently rather than rejected.
bool isRemoved(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Used only to trim both ends of a name; blanks inside a name stay.
bool isBlank(char32_t c) { return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000; }

// Letters and symbols that draw nothing. The Hangul fillers (U+115F, U+1160, U+3164, U+FFA0) are letters among
// the default-ignorable code points; the blank symbols, the braille blank (U+2800) and the musical null notehead
// (U+1D159), no property tells apart from the symbols that draw, so they are listed.
bool isBlankGlyph(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800 ||
           c == 0x1D159;
}

// A name a person can see holds a letter, a digit, a punctuation mark or a symbol that draws something: spaces,
// invisible marks (U+200B, U+2060, U+FEFF ...), combining marks alone and the blank letters above show nothing.
// The app's `cloud::showsSomething` keeps the same rule (tests/support/BlankNames.h holds the cases of both).
bool isVisible(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0 &&
           !isBlankGlyph(c);
}

}  // namespace

Decoded<std::string> cleanDisplayName(std::string_view text) {
    if (text.size() > limits::maxDisplayNameBytes) return invalid("displayName is too long");
    std::vector<char32_t> kept;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t pos = 0; pos < length;) {
        UChar32 c;
        U8_NEXT(text.data(), pos, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence, such as a truncated byte run
        // or an encoded surrogate.
        if (c < 0) return invalid("displayName is not valid UTF-8");
        if (!isRemoved(static_cast<char32_t>(c))) kept.push_back(static_cast<char32_t>(c));
    }
    auto first = std::find_if_not(kept.begin(), kept.end(), isBlank);
    // The reverse search stops at `first`, so a name that is all blanks gives first == last, an
    // empty range that the visibility test below rejects.
    auto last = std::find_if_not(kept.rbegin(), std::make_reverse_iterator(first), isBlank).base();
    // The bound counts code points after cleaning, not bytes or what a reader sees as one
    // character.
    if (static_cast<std::size_t>(last - first) > limits::maxDisplayNameCharacters) {
        return invalid("displayName is longer than 64 characters");
    }
    if (std::none_of(first, last, isVisible)) return invalid("displayName shows nothing");
    std::string out;
    for (auto it = first; it != last; ++it) {
        char bytes[U8_MAX_LENGTH];
        std::int32_t size = 0;
        // Each value came from U8_NEXT as a well-formed code point, and U8_MAX_LENGTH bytes hold
        // any single one.
        U8_APPEND_UNSAFE(bytes, size, static_cast<UChar32>(*it));
        out.append(bytes, static_cast<std::size_t>(size));
    }
    return out;
}

// Needs one to maxBytes characters, each an ASCII letter, a digit, '-' or '_'. This is the
// alphabet encodeBase64Url writes, without '='.
bool isUrlSafeIdentifier(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Only printable ASCII without spaces reaches ICU. An identifier ICU does not know yields its
// unknown zone, which is refused like a failed creation. The text returned is the ID the zone
// object reports.
std::optional<std::string> canonicalTimeZone(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > limits::maxTimeZoneBytes) return std::nullopt;
    for (const char c : identifier) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
    }
    const icu::UnicodeString id =
        icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), static_cast<std::int32_t>(identifier.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    // A custom zone ("GMT+18:01") may name any offset below a day; a zone's offset reaches 18 hours at most.
    if (std::abs(zone->getRawOffset()) > 18 * 3600 * 1000) return std::nullopt;
    icu::UnicodeString zoneId;
    zone->getID(zoneId);
    std::string out;
    zoneId.toUTF8String(out);
    return out;
}

// Returns the UTC millisecond at which the current day, week, month and year end in `zoneId`. Day
// and month values past the end of their range are passed on to ICU's calendar as they are.
// firstWeekday is clamped to 1..7, ICU's Sunday through Saturday.
PeriodEnds periodEnds(std::int64_t now, const std::string& zoneId, int firstWeekday) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)), status);
    calendar.setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(std::clamp(firstWeekday, 1, 7)));
    const auto startOfDay = [&](std::int32_t y, std::int32_t m, std::int32_t d) {
        // clear() wipes the fields set from `now`, so only the date given here and 00:00:00 decide
        // the result.
        calendar.clear();
        calendar.set(y, m, d, 0, 0, 0);
        return static_cast<std::int64_t>(calendar.getTime(status));
    };
    // UCAL_MONTH counts from 0, which is why `month + 1` for December (11) is 12, carried into
    // January of the next year.
    calendar.setTime(static_cast<UDate>(now), status);
    const std::int32_t year = calendar.get(UCAL_YEAR, status);
    const std::int32_t month = calendar.get(UCAL_MONTH, status);
    const std::int32_t day = calendar.get(UCAL_DATE, status);
    const std::int32_t weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    PeriodEnds ends;
    ends.day = startOfDay(year, month, day + 1);
    // Days since the week began. For example, with Monday (2) first and now a Wednesday (4), this
    // is 2, and the week ends at day - 2 + 7, the next Monday at 00:00.
    const int daysIntoWeek = (weekday - calendar.getFirstDayOfWeek() + 7) % 7;
    ends.week = startOfDay(year, month, day - daysIntoWeek + 7);
    ends.month = startOfDay(year, month + 1, 1);
    ends.year = startOfDay(year + 1, UCAL_JANUARY, 1);
    // `status` gathers failures from every call above, so one failure anywhere makes all four ends
    // `now`.
    if (U_FAILURE(status)) {
        // A zone that was checked by canonicalTimeZone cannot fail here; count every total as past.
        return {now, now, now, now};
    }
    return ends;
}

// Reads the wire names of the board scopes; any other text, including a different case, is
// refused.
std::optional<Scope> scopeFromRawValue(std::string_view raw) {
    if (raw == "all") return Scope::allTime;
    if (raw == "month") return Scope::monthly;
    if (raw == "week") return Scope::weekly;
    if (raw == "year") return Scope::yearly;
    if (raw == "today") return Scope::today;
    return std::nullopt;
}

// The inverse of scopeFromRawValue. Its text also goes into cursors, so changing a name
// invalidates cursors already given out.
const char* rawValue(Scope scope) {
    switch (scope) {
        case Scope::monthly:
            return "month";
        case Scope::weekly:
            return "week";
        case Scope::yearly:
            return "year";
        case Scope::today:
            return "today";
        case Scope::allTime:
            break;
    }
    return "all";
}

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it.
int nestingDepth(std::string_view text) {
    // Counts brackets outside strings. A backslash makes the next character plain, so an escaped
    // quote does not end the string. For example, ["{[", {}] gives 2. Extra closing brackets lower
    // `depth` but never `deepest`.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Size and depth are checked before parsing, so an over-nested text never reaches the parser. With
// exceptions off, a parse error comes back as a discarded value instead of throwing.
Decoded<nlohmann::json> parseJson(std::string_view text, const char* what) {
    if (text.size() > limits::maxBodyBytes) return invalid(std::string(what) + " is too large");
    if (nestingDepth(text) > limits::maxJsonDepth) return invalid(std::string(what) + " nests too deeply");
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return invalid(std::string(what) + " is not JSON");
    return value;
}

// The object held by a JSON text argument.
Decoded<nlohmann::json> textArgument(const nlohmann::json& data) {
    if (!data.is_string()) return invalid("data must be a JSON text");
    auto parsed = parseJson(data.get_ref<const std::string&>(), "data");
    if (failure(parsed)) return parsed;
    if (!std::get<nlohmann::json>(parsed).is_object()) return invalid("data must hold a JSON object");
    return parsed;
}

// A member that is absent and one that is not a string both give null. The pointer stays valid
// only while `object` lives.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// Takes signed integers, and unsigned ones up to INT64_MAX. A float such as 3.0, a numeric string
// and a missing member all give nullopt, which callers cannot tell apart.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Wider than isUrlSafeIdentifier: ':' and '.' are also allowed. An empty text passes only when
// allowEmpty is set.
bool isPlayerId(std::string_view text, bool allowEmpty) {
    if (text.empty()) return allowEmpty;
    if (text.size() > limits::maxPlayerIdBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ':' || c == '.';
    });
}

}  // namespace

// The body must be an object. Members other than "data" are ignored, and a missing "data" becomes
// JSON null, which decodeNoArgument accepts.
Decoded<nlohmann::json> decodeEnvelope(std::string_view body) {
    auto parsed = parseJson(body, "the request body");
    if (failure(parsed)) return parsed;
    const auto& value = std::get<nlohmann::json>(parsed);
    if (!value.is_object()) return invalid("the request body must be a JSON object");
    const auto it = value.find("data");
    if (it == value.end()) return nlohmann::json(nullptr);
    return *it;
}

// Checks the fields one at a time and returns the first failure. teamPlayerId may be empty; secret
// may be absent or null, and otherwise must be a URL-safe text.
Decoded<SignInArguments> decodeSignIn(const nlohmann::json& data) {
    if (!data.is_object()) return invalid("data must be an object");
    SignInArguments out;
    const auto* playerId = stringMember(data, "playerId");
    if (!playerId || !isPlayerId(*playerId, false)) return invalid("playerId must be a player identifier");
    out.playerId = *playerId;
    const auto* team = stringMember(data, "teamPlayerId");
    if (!team || !isPlayerId(*team, true)) return invalid("teamPlayerId must be a player identifier");
    out.teamPlayerId = *team;
    const auto* name = stringMember(data, "displayName");
    if (!name) return invalid("displayName must be a text");
    auto cleaned = cleanDisplayName(*name);
    if (const auto* error = failure(cleaned)) return *error;
    out.displayName = std::get<std::string>(cleaned);
    const auto secret = data.find("secret");
    if (secret != data.end() && !secret->is_null()) {
        if (!secret->is_string() || !isUrlSafeIdentifier(secret->get_ref<const std::string&>())) {
            return invalid("secret must be the text the server issued");
        }
        out.secret = secret->get<std::string>();
    }
    return out;
}

// All three texts must be present before any of them is checked. The name is cleaned before the
// identifiers are checked, so a bad name is reported first.
Decoded<AuthSignInArguments> decodeAuthSignIn(const nlohmann::json& data) {
    if (!data.is_object()) return invalid("data must be an object");
    AuthSignInArguments out;
    const auto* name = stringMember(data, "displayName");
    const auto* gkId = stringMember(data, "gkId");
    const auto* team = stringMember(data, "teamPlayerId");
    if (!name || !gkId || !team) return invalid("displayName, gkId and teamPlayerId must be texts");
    auto cleaned = cleanDisplayName(*name);
    if (const auto* error = failure(cleaned)) return *error;
    out.displayName = std::get<std::string>(cleaned);
    if (!isPlayerId(*gkId, false) || !isPlayerId(*team, true)) return invalid("gkId or teamPlayerId is malformed");
    out.gkId = *gkId;
    out.teamPlayerId = *team;
    struct Field {
        const char* key;
        std::int64_t Totals::*member;
        std::int64_t bound;
    };
    // Each entry names a key, the Totals member it fills and that member's upper bound. Every key
    // is required; a missing one is an error, not zero.
    static constexpr std::array<Field, 5> fields{{
        {"lifetimePushUpCount", &Totals::lifetime, limits::maxLifetime},
        {"dailyPushUpCount", &Totals::daily, limits::maxDaily},
        {"weeklyPushUpCount", &Totals::weekly, limits::maxWeekly},
        {"monthlyPushUpCount", &Totals::monthly, limits::maxMonthly},
        {"yearlyPushUpCount", &Totals::yearly, limits::maxYearly},
    }};
    for (const auto& field : fields) {
        const auto value = integerMember(data, field.key);
        if (!value) return invalid(std::string(field.key) + " must be an integer");
        if (*value < 0 || *value > field.bound) {
            return invalid(std::string(field.key) + " must lie between 0 and " + std::to_string(field.bound));
        }
        out.totals.*field.member = *value;
    }
    const Totals& t = out.totals;
    // A week can reach back into the previous month or year, so the weekly total is bounded only by the day's
    // and the lifetime's.
    if (t.daily > t.weekly || t.daily > t.monthly || t.monthly > t.yearly || t.yearly > t.lifetime ||
        t.weekly > t.lifetime) {
        return invalid(
            "the totals must satisfy daily <= weekly, daily <= monthly <= yearly <= lifetime, weekly <= "
            "lifetime");
    }
    return out;
}

// The list length is checked before any item is read. One bad item fails the whole call. Each item
// keeps its original timestamp text beside the parsed instant.
Decoded<std::vector<WorkoutItem>> decodeSaveWorkouts(const nlohmann::json& data) {
    auto argument = textArgument(data);
    if (const auto* error = failure(argument)) return *error;
    const auto& object = std::get<nlohmann::json>(argument);
    const auto list = object.find("workouts");
    if (list == object.end() || !list->is_array()) return invalid("workouts must be a list");
    if (list->size() > limits::maxWorkoutsPerCall) {
        return invalid("at most " + std::to_string(limits::maxWorkoutsPerCall) + " workouts per call");
    }
    std::vector<WorkoutItem> items;
    items.reserve(list->size());
    for (const auto& entry : *list) {
        if (!entry.is_object()) return invalid("each workout must be an object");
        const auto* text = stringMember(entry, "timestamp");
        if (!text) return invalid("timestamp must be a text");
        const auto at = parseWireDate(*text);
        // The error repeats at most 40 bytes of the caller's text; substr may split a UTF-8
        // sequence, which encodeError replaces.
        if (!at) return invalid("timestamp is not a date: " + text->substr(0, 40));
        const auto pushUps = integerMember(entry, "pushUps");
        if (!pushUps || *pushUps < 0 || *pushUps > limits::maxPushUpsPerWorkout) {
            return invalid("pushUps must be an integer between 0 and " + std::to_string(limits::maxPushUpsPerWorkout));
        }
        items.push_back({*text, *at, *pushUps});
    }
    return items;
}

namespace {}  // namespace

std::string encodeBase64Url(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes (rounded up) plus a terminating NUL,
    // hence the extra byte; the resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    while (!out.empty() && out.back() == '=') out.pop_back();
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

std::optional<std::string> decodeBase64Url(std::string_view text) {
    // No byte count encodes to a length of 4n+1, so such text is refused at once. Any character
    // outside the URL alphabet, '=' included, is also refused.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string padded;
    padded.reserve(text.size() + 3);
    for (const char c : text) {
        if (c == '-') {
            padded += '+';
        } else if (c == '_') {
            padded += '/';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            padded += c;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t padding = (4 - padded.size() % 4) % 4;
    padded.append(padding, '=');
    std::string out(padded.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts a zero byte for each '=' it was given, so the padding added above is
    // subtracted. For example, "YQ" is padded to "YQ==", decodes to 3 bytes, and after removing 2
    // gives "a".
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

// Encodes "g1|<scope>|<score>|<uid>" as base64url. Because the scope is in the text, a cursor from
// one board fails on another.
std::string encodeCursor(Scope scope, const Cursor& cursor) {
    return encodeBase64Url(std::string("g1|") + rawValue(scope) + "|" + std::to_string(cursor.score) + "|" +
                           cursor.uid);
}

// Checks the byte bound before decoding. Then the prefix must match the requested scope, the score
// must be the whole field before the bar and not negative (from_chars accepts a leading '-'), and
// the uid must be URL-safe, which also excludes a second bar.
std::optional<Cursor> decodeCursor(Scope scope, std::string_view text) {
    if (text.size() > limits::maxCursorBytes) return std::nullopt;
    const auto raw = decodeBase64Url(text);
    if (!raw) return std::nullopt;
    const std::string prefix = std::string("g1|") + rawValue(scope) + "|";
    if (raw->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view rest = std::string_view(*raw).substr(prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0) return std::nullopt;
    Cursor cursor;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + bar, cursor.score);
    if (error != std::errc() || end != rest.data() + bar || cursor.score < 0) return std::nullopt;
    cursor.uid = std::string(rest.substr(bar + 1));
    if (!isUrlSafeIdentifier(cursor.uid)) return std::nullopt;
    return cursor;
}

// An empty startAfterId asks for the first page and leaves `after` empty. Any other text must
// decode as a cursor of the requested scope.
Decoded<GlobalRequest> decodeGlobalRequest(const nlohmann::json& data) {
    auto argument = textArgument(data);
    if (const auto* error = failure(argument)) return *error;
    const auto& object = std::get<nlohmann::json>(argument);
    GlobalRequest out;
    const auto* scope = stringMember(object, "scope");
    const auto parsedScope = scope ? scopeFromRawValue(*scope) : std::nullopt;
    if (!parsedScope) return invalid("scope must be one of all, month, week, year, today");
    out.scope = *parsedScope;
    const auto size = integerMember(object, "size");
    if (!size || *size < 1 || *size > limits::maxPageSize) {
        return invalid("size must be an integer between 1 and " + std::to_string(limits::maxPageSize));
    }
    out.size = static_cast<int>(*size);
    const auto* after = stringMember(object, "startAfterId");
    if (!after) return invalid("startAfterId must be a text");
    if (!after->empty()) {
        out.after = decodeCursor(out.scope, *after);
        if (!out.after) return invalid("startAfterId is not a position on this board");
    }
    return out;
}

// Both members must be URL-safe texts; the inviter is checked first.
Decoded<InviteArguments> decodeInviteArguments(const nlohmann::json& data) {
    if (!data.is_object()) return invalid("data must be an object");
    const auto* inviter = stringMember(data, "inviterUID");
    const auto* token = stringMember(data, "inviteToken");
    if (!inviter || !isUrlSafeIdentifier(*inviter)) return invalid("inviterUID must be a user identifier");
    if (!token || !isUrlSafeIdentifier(*token)) return invalid("inviteToken must be an invitation token");
    return InviteArguments{*inviter, *token};
}

// Returns only the friend's identifier, which must be a URL-safe text.
Decoded<std::string> decodeRemoveFriend(const nlohmann::json& data) {
    if (!data.is_object()) return invalid("data must be an object");
    const auto* friendUid = stringMember(data, "friendUID");
    if (!friendUid || !isUrlSafeIdentifier(*friendUid)) return invalid("friendUID must be a user identifier");
    return *friendUid;
}

// Accepts only no "data" member (null) or an empty object; [], "" and anything else are refused.
std::optional<CallError> decodeNoArgument(const nlohmann::json& data) {
    if (data.is_null() || (data.is_object() && data.empty())) return std::nullopt;
    return invalid("this function takes no argument");
}

// The scheme is matched case-sensitively with exactly one space. The token must be URL-safe, so
// extra spaces, or '+', '/' or '=' from standard base64, make the header count as missing.
std::optional<std::string> bearerToken(std::string_view header) {
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view token = header.substr(prefix.size());
    if (!isUrlSafeIdentifier(token)) return std::nullopt;
    return std::string(token);
}

// With error_handler_t::replace, invalid UTF-8 in a string is written as U+FFFD instead of making
// dump throw.
std::string encodeResult(const nlohmann::json& result) {
    return nlohmann::json{{"result", result}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes {"error":{"status":..., "message":...}}; the HTTP status itself comes from httpStatus for
// the same code.
std::string encodeError(const CallError& error) {
    return nlohmann::json{{"error", {{"status", statusName(error.code)}, {"message", error.message}}}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace backend
