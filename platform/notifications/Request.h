#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/Calendar.h"
#include "core/Date.h"

namespace notifications {

// When a request fires: every moment whose parts in the calendar in force match the parts given here (seconds
// 0). A weekly request names weekday, hour and minute; a one-off request names year, month, day, hour and
// minute. Parts left out match anything.
struct CalendarTrigger {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> weekday;  // 1 = Sunday ... 7 = Saturday
    std::optional<int> hour;
    std::optional<int> minute;
    bool repeats = false;

    // The first matching moment strictly after `after`, computed day by day in the calendar (so a
    // daylight-saving change keeps the wall-clock time; a time that a change skips fires at the first moment
    // after the gap). None when no moment within the next eight years matches, or the parts are out of range.
    std::optional<core::Date> nextDate(core::Date after, const core::Calendar& calendar) const;

    bool operator==(const CalendarTrigger&) const = default;
};

// One pending request: what to show and when. `armedFrom` is the moment from which the next firing is
// counted: when the request was added, then, for a repeating one, when it was last shown.
// The longest identifier, body or sound name a request may have, in bytes of UTF-8: the app bounds a typed
// message to it, the pending-requests file refuses to write a longer one and its reader skips one.
inline constexpr std::size_t kMaximumTextBytes = 16 * 1024;

// `text` cut to at most `kMaximumTextBytes`, at the end of a whole character.
std::string boundedText(std::string text);

struct Request {
    std::string identifier;
    std::string body;
    std::string sound = "default";
    CalendarTrigger trigger;
    core::Date armedFrom;

    bool operator==(const Request&) const = default;
};

// Authorization, as the desktop layer numbers it.
enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

// The options an app asks authorization for.
namespace AuthorizationOptions {
inline constexpr int badge = 1;
inline constexpr int sound = 2;
inline constexpr int alert = 4;
}  // namespace AuthorizationOptions

}  // namespace notifications
