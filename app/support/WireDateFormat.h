#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/Date.h"
#include "core/DateFormatter.h"

// The date text exchanged with the hosted backend: the ISO 8601 calendar, the "en_US_POSIX" locale, GMT and
// the pattern "yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX", so 5 March 2024, 14:07:09.123 UTC reads
// "2024-03-05T14:07:09.123Z" (milliseconds cut to three digits, always ending in "Z").
//
// Reading is strict, as ICU reads that pattern without leniency, over the whole text: the milliseconds and the
// zone are required, the date must exist. What ICU still accepts is read as the moment it names: an offset
// such as "+01:00" or "+0100" (converted to GMT), one to three or more digits of fraction, a lower-case
// "z", a leading blank. Any other shape gives no date.
class WireDateFormat {
public:
    static constexpr const char* pattern = "yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX";

    // The shared formatter; never changed after creation, safe from any thread.
    static const core::DateFormatter& formatter();

    static std::string string(core::Date date);
    static std::optional<core::Date> date(const std::string& text);

    // A date as a JSON string value, and back: none unless the value is a string of the wire shape.
    static nlohmann::json encode(core::Date date);
    static std::optional<core::Date> decode(const nlohmann::json& value);
};
