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

std::optional<core::Date> WireDateFormat::date(const std::string& text) { return formatter().date(text); }

nlohmann::json WireDateFormat::encode(core::Date date) { return string(date); }

std::optional<core::Date> WireDateFormat::decode(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return date(value.get<std::string>());
}
