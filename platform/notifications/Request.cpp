#include "Request.h"

namespace notifications {

std::optional<core::Date> CalendarTrigger::nextDate(core::Date after, const core::Calendar& calendar) const {
    if (weekday && (*weekday < 1 || *weekday > 7)) return std::nullopt;
    if (hour && (*hour < 0 || *hour > 23)) return std::nullopt;
    if (minute && (*minute < 0 || *minute > 59)) return std::nullopt;
    if (month && (*month < 1 || *month > 12)) return std::nullopt;
    if (day && (*day < 1 || *day > 31)) return std::nullopt;

    // A full date names one day: build it straight away.
    if (year && month && day) {
        if (hour && minute) {
            const auto date = calendar.date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute});
            if (!date || *date <= after) return std::nullopt;
            const auto parts = calendar.components(*date);
            if (weekday && parts.weekday != weekday) return std::nullopt;
            return date;
        }
    }

    // Otherwise walk the days from the day of `after`; a weekly trigger matches within eight days, a monthly
    // or yearly one within a few years.
    const core::Date firstDay = calendar.startOfDay(after);
    constexpr int kDaysToSearch = 8 * 366;
    for (int offset = 0; offset < kDaysToSearch; ++offset) {
        const auto dayDate = calendar.dateByAdding({.day = offset}, firstDay);
        if (!dayDate) return std::nullopt;
        const auto parts = calendar.components(*dayDate);
        if ((year && parts.year != year) || (month && parts.month != month) || (day && parts.day != day) ||
            (weekday && parts.weekday != weekday)) {
            continue;
        }
        // Each matching hour and minute of the day, earliest first.
        for (int h = hour.value_or(0); h <= hour.value_or(23); ++h) {
            for (int m = minute.value_or(0); m <= minute.value_or(59); ++m) {
                const auto date = calendar.date(
                    {.year = parts.year, .month = parts.month, .day = parts.day, .hour = h, .minute = m, .second = 0});
                if (date && *date > after) return date;
            }
        }
    }
    return std::nullopt;
}

std::string boundedText(std::string text) {
    if (text.size() <= kMaximumTextBytes) return text;
    std::size_t end = kMaximumTextBytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace notifications
