/*
 * ReminderDays is a bit set of weekdays: weekday numbers 1 to 7, Sunday first, use bits 1 to 7
 * (values 2 to 128). Display text takes the first rule that applies and lists day names in week
 * order. The archive stores each set bit's value as an integer, in ascending order. Reading an
 * archive back gives nothing for an empty list or data that is no archive, while fromStored turns
 * those into an empty set.
 */
#include <gtest/gtest.h>

#include "archive/KeyedArchive.h"
#include "reminders/ReminderDays.h"

namespace {

using reminders::ReminderDays;

TEST(ReminderDays, DisplayTextTakesTheFirstRuleThatApplies) {
    struct Case {
        ReminderDays days;
        const char* text;
    };
    const ReminderDays weekdays{ReminderDays::monday, ReminderDays::tuesday, ReminderDays::wednesday,
                                ReminderDays::thursday, ReminderDays::friday};
    // Names follow week order, whatever order the set was built in: Friday and Monday read "Mon
    // Fri". 126 is Sunday to Friday without Saturday, so it is no composite.
    const std::vector<Case> cases = {
        {{}, "Never"},
        {ReminderDays(2 | 4 | 8 | 16 | 32 | 64 | 128), "Daily"},
        {weekdays, "Weekdays"},
        {{ReminderDays::saturday, ReminderDays::sunday}, "Weekend"},
        {{ReminderDays::saturday}, "Every Saturday"},
        {{ReminderDays::monday}, "Every Monday"},
        {{ReminderDays::friday, ReminderDays::monday}, "Every Mon Fri"},
        {{ReminderDays::monday, ReminderDays::wednesday, ReminderDays::friday}, "Every Mon Wed Fri"},
        {{ReminderDays::sunday, ReminderDays::tuesday}, "Every Sun Tue"},
        {ReminderDays(126), "Every Sun Mon Tue Wed Thu Fri"},
        // A bit that names no weekday is kept: it defeats the composite rules but adds no name.
        {ReminderDays(124 | 1), "Every Mon Tue Wed Thu Fri"},
        {ReminderDays(130 | 256), "Every Sun Sat"},
        {ReminderDays(256), "Every "},
        {ReminderDays(255), "Daily"},
    };
    // The raw value is printed with a failure to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(c.days.displayText(), c.text) << "raw value " << c.days.rawValue;
}

TEST(ReminderDays, MembersMapToWeekdayNumbersAndBack) {
    // allDays is indexed from 0, so weekday n sits at n - 1 and holds the value 1 << n. For
    // example, weekday 3 is 8.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const auto member = ReminderDays::allDays[static_cast<std::size_t>(weekday - 1)];
        EXPECT_EQ(member.rawValue, std::int64_t{1} << weekday);
        EXPECT_EQ(member.weekdayNumber(), weekday);
        EXPECT_EQ(ReminderDays::ofWeekday(weekday), member);
    }
    // Numbers outside 1 to 7 give the empty set. A set of two days, such as 6 for Sunday and
    // Monday, has no single weekday number.
    EXPECT_EQ(ReminderDays::ofWeekday(0), ReminderDays{});
    EXPECT_EQ(ReminderDays::ofWeekday(8), ReminderDays{});
    EXPECT_EQ(ReminderDays(6).weekdayNumber(), std::nullopt);
}

TEST(ReminderDays, StoresBitsInWeekOrderAndReadsThemBack) {
    struct Case {
        ReminderDays days;
        std::vector<std::int64_t> stored;
    };
    const std::vector<Case> cases = {
        {{ReminderDays::tuesday}, {8}},
        {{ReminderDays::wednesday, ReminderDays::monday}, {4, 16}},
        {ReminderDays(254), {2, 4, 8, 16, 32, 64, 128}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Wednesday and Monday are stored as 4 then 16, in ascending order. The empty set stores
        // an empty list, which reads back as absent rather than as an empty set.
        const auto data = c.days.archivedData();
        EXPECT_EQ(archive::unarchiveIntegers(data), c.stored) << c.days.rawValue;
        if (c.days.isEmpty()) {
            EXPECT_EQ(ReminderDays::fromArchivedData(data), std::nullopt) << "an empty list reads back as absent";
        } else {
            EXPECT_EQ(ReminderDays::fromArchivedData(data), c.days);
        }
    }
}

TEST(ReminderDays, ReadsWhatOthersStored) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::optional<ReminderDays> days;
    };
    const std::vector<Case> cases = {
        {"a repeated day", archive::archiveIntegers({4, 4, 16}),
         ReminderDays{ReminderDays::monday, ReminderDays::wednesday}},
        {"a bit that is no day", archive::archiveIntegers({1, 8}), ReminderDays(9)},
        {"an empty list", archive::archiveIntegers({}), std::nullopt},
        {"no archive", {1, 2, 3}, std::nullopt},
    };
    // Repeated values are merged, so 4, 4, 16 reads back as Monday and Wednesday. A value that is
    // no day is kept: 1 | 8 gives 9. Bytes that are no archive read back as absent.
    for (const auto& c : cases) EXPECT_EQ(ReminderDays::fromArchivedData(c.data), c.days) << c.what;
    // Absent or unreadable stored data gives the empty set.
    EXPECT_EQ(ReminderDays::fromStored(std::nullopt), ReminderDays{});
    EXPECT_EQ(ReminderDays::fromStored(std::vector<std::uint8_t>{9, 9}), ReminderDays{});
}

}  // namespace
