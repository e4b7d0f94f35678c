#include "WireDateFormat.h"

#include "core/Calendar.h"

const core::DateFormatter& WireDateFormat::formatter() {
    static const core::DateFormatter shared = [] {
        core::DateFormatter made(pattern);
        made.setCalendar(
            core::Calendar(core::Calendar::Identifier::iso8601, core::Locale::posix(), core::TimeZone::gmt()));
        made.setLocale(core::Locale::posix());
        made.setTimeZone(core::TimeZone::gmt());
        return made;
    }();
    return shared;
}

std::string WireDateFormat::string(core::Date date) { return formatter().string(date); }

std::optional<core::Date> WireDateFormat::date(const std::string& text) {
    // The date library skips leading blanks and lets a longer year or control characters through, but what it
    // then writes for such a date does not read back: the year has four digits and the text no control
    // character.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos || text.size() - start < 5 || text[start + 4] != '-') return std::nullopt;
    for (std::size_t i = start; i < start + 4; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    return formatter().date(text);
}

nlohmann::json WireDateFormat::encode(core::Date date) { return string(date); }

std::optional<core::Date> WireDateFormat::decode(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return date(value.get<std::string>());
}
