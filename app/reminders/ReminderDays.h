#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace reminders {

// The weekdays a reminder repeats on, as bits: Sunday 2, Monday 4, ... Saturday 128 (bit 0 is never used).
// The calendar weekday number of a member (1 = Sunday ... 7 = Saturday) is log2 of its bit. Bits that are not
// members are kept as they come: they make a set non-empty but name no weekday.
struct ReminderDays {
    std::int64_t rawValue = 0;

    constexpr ReminderDays() = default;
    constexpr explicit ReminderDays(std::int64_t raw) : rawValue(raw) {}
    constexpr ReminderDays(std::initializer_list<ReminderDays> members) {
        for (const auto member : members) rawValue |= member.rawValue;
    }

    static const ReminderDays sunday, monday, tuesday, wednesday, thursday, friday, saturday;
    // The seven members, Sunday first: the order of every per-day loop.
    static const std::array<ReminderDays, 7> allDays;
    // Monday to Friday, and Saturday with Sunday.
    static constexpr std::int64_t kWeekdaysRawValue = 124;
    static constexpr std::int64_t kWeekendRawValue = 130;

    // The member of a calendar weekday number (1 = Sunday ... 7 = Saturday); the empty set for any other number.
    static ReminderDays ofWeekday(int weekday);
    // The calendar weekday number of a single member; none for anything else.
    std::optional<int> weekdayNumber() const;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ReminderDays other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr void insert(ReminderDays other) { rawValue |= other.rawValue; }
    constexpr void remove(ReminderDays other) { rawValue &= ~other.rawValue; }
    constexpr ReminderDays operator|(ReminderDays other) const { return ReminderDays(rawValue | other.rawValue); }
    constexpr ReminderDays operator&(ReminderDays other) const { return ReminderDays(rawValue & other.rawValue); }
    constexpr bool operator==(const ReminderDays&) const = default;

    // The members the set contains, in `allDays` order.
    std::vector<ReminderDays> members() const;
    // The bits of those members, in the same order; empty for the empty set.
    std::vector<std::int64_t> dayValues() const;

    // The stored form: a keyed archive of `dayValues` (bits, not weekday numbers). Empty data when it cannot
    // be made.
    std::vector<std::uint8_t> archivedData() const;
    // A stored form read back: the OR of every number in the archived array. None when the data is not such an
    // archive or the array is empty.
    static std::optional<ReminderDays> fromArchivedData(std::span<const std::uint8_t> data);
    // Stored data that may be missing: none and unreadable data alike give the empty set.
    static ReminderDays fromStored(const std::optional<std::vector<std::uint8_t>>& data);

    // "Never", "Daily", "Weekdays", "Weekend", else "Every ..." with the day names (full name for one day,
    // short names joined by a space for more), in the user's language.
    std::string displayText() const;
};

inline constexpr ReminderDays ReminderDays::sunday{2};
inline constexpr ReminderDays ReminderDays::monday{4};
inline constexpr ReminderDays ReminderDays::tuesday{8};
inline constexpr ReminderDays ReminderDays::wednesday{16};
inline constexpr ReminderDays ReminderDays::thursday{32};
inline constexpr ReminderDays ReminderDays::friday{64};
inline constexpr ReminderDays ReminderDays::saturday{128};
inline constexpr std::array<ReminderDays, 7> ReminderDays::allDays{sunday,   monday, tuesday, wednesday,
                                                                   thursday, friday, saturday};

}  // namespace reminders
