/*
 * Converts between the weekday bit set, calendar weekday numbers, the archived stored form and the
 * text shown to the user. `members` drives the per-day work: it yields single days in Sunday-first
 * order, and `dayValues`, the archive and `displayText` build on it. Reading stored data ORs the
 * archived numbers back together, so order and duplicates do not change the set.
 */
#include "reminders/ReminderDays.h"

#include "archive/KeyedArchive.h"
#include "core/Calendar.h"
#include "support/LocalizedStrings.h"

namespace reminders {

ReminderDays ReminderDays::ofWeekday(int weekday) {
    if (weekday < 1 || weekday > 7) return {};
    // Sets bit `weekday`: 1 (Sunday) gives 2 and 7 (Saturday) gives 128; 0 or 8 give the empty
    // set.
    return ReminderDays(std::int64_t{1} << weekday);
}

std::optional<int> ReminderDays::weekdayNumber() const {
    // Matches only an exact single bit, so a two-day set such as 6 (Sunday and Monday) gives none.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        if (rawValue == (std::int64_t{1} << weekday)) return weekday;
    }
    return std::nullopt;
}

std::vector<ReminderDays> ReminderDays::members() const {
    std::vector<ReminderDays> result;
    // Only the seven days are tested, so stray bits such as bit 0 never appear in the result.
    for (const auto day : allDays) {
        if (contains(day)) result.push_back(day);
    }
    return result;
}

std::vector<std::int64_t> ReminderDays::dayValues() const {
    std::vector<std::int64_t> values;
    for (const auto day : members()) values.push_back(day.rawValue);
    return values;
}

std::vector<std::uint8_t> ReminderDays::archivedData() const { return archive::archiveIntegers(dayValues()); }

std::optional<ReminderDays> ReminderDays::fromArchivedData(std::span<const std::uint8_t> data) {
    const auto values = archive::unarchiveIntegers(data);
    // An empty array counts as unreadable, just like bad data.
    if (!values || values->empty()) return std::nullopt;
    ReminderDays days;
    // ORing makes order and duplicates harmless: [4, 4, 16] gives 20 (Monday and Wednesday).
    for (const auto value : *values) days.rawValue |= value;
    return days;
}

ReminderDays ReminderDays::fromStored(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return {};
    return fromArchivedData(*data).value_or(ReminderDays{});
}

std::string ReminderDays::displayText() const {
    if (rawValue == 0) return LocalizedStrings::never();
    const auto chosen = members();
    const core::Calendar calendar = core::Calendar::current();
    const auto shortNames = calendar.shortWeekdaySymbols();
    // A full week is detected by comparing the count with the calendar's weekday names, so with
    // seven names all seven days give the daily text.
    if (chosen.size() == shortNames.size()) return LocalizedStrings::reminders_daily();
    // Compares the whole raw value, so a stray extra bit makes these tests fail and falls through
    // to the list of names.
    if (rawValue == kWeekdaysRawValue) return LocalizedStrings::reminders_weekdays();
    if (rawValue == kWeekendRawValue) return LocalizedStrings::reminders_weekend();

    // One day uses its full name; two or more use short names, e.g. Monday and Wednesday give
    // their short names joined by a space.
    const auto names = chosen.size() == 1 ? calendar.weekdaySymbols() : shortNames;
    std::string joined;
    for (const auto day : chosen) {
        // Members are single bits, so `weekdayNumber` always has a value; Sunday (1) indexes
        // names[0].
        const auto index = static_cast<std::size_t>(*day.weekdayNumber() - 1);
        // A day the calendar has no name for is skipped rather than read past the end of the list.
        if (index >= names.size()) continue;
        if (!joined.empty()) joined += ' ';
        joined += names[index];
    }
    // The joined names replace the `{day}` placeholder in the localized template.
    return LocalizedStrings::fill(LocalizedStrings::reminders_every_day_template(), "{day}", joined);
}

}  // namespace reminders
