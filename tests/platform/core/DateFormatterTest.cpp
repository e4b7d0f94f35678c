/*
 * Exercises DateFormatter: pattern formatting across locales and zones, strict parsing, a pattern
 * given for one call, following the pinned user locale and zone, and one formatter shared by many
 * threads. The fixture's pin sets the locale and zone that a formatter follows when it has none of
 * its own.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "TimeTestSupport.h"
#include "core/DateFormatter.h"

using core::Date;
using core::DateFormatter;
using core::Locale;
using plimset::test::utc;
using plimset::test::zone;

namespace {

class DateFormatterTest : public plimset::test::PinnedLocaleTest {};

struct PatternCase {
    const char* locale;
    const char* zone;
    const char* pattern;
    const char* expected;
};

TEST_F(DateFormatterTest, PatternsInLocalesAndZones) {
    // Every row formats this one UTC instant and only the zone moves it. Berlin, one hour ahead in
    // March, gives 3:07 PM. Kiritimati, at UTC+14, puts the same instant on the next weekday.
    const Date moment = utc(2024, 3, 5, 14, 7, 9);
    const PatternCase cases[] = {
        {"en_US", "UTC", "MMMM dd, yyyy", "March 05, 2024"},
        {"en_US", "UTC", "EEEE, MMM dd, yyyy", "Tuesday, Mar 05, 2024"},
        {"en_US", "UTC", "h:mm a", "2:07 PM"},
        {"en_US", "Europe/Berlin", "h:mm a", "3:07 PM"},
        {"en_US", "Pacific/Kiritimati", "EEEE", "Wednesday"},
        {"de_DE", "Europe/Berlin", "MMMM dd, yyyy", "März 05, 2024"},
        {"de_DE", "Europe/Berlin", "EEEE, HH:mm", "Dienstag, 15:07"},
    };
    for (const auto& c : cases) {
        // Tags each failure with its row, which the loop would otherwise hide.
        SCOPED_TRACE(std::string(c.locale) + " " + c.zone + " " + c.pattern);
        DateFormatter formatter(c.pattern);
        formatter.setLocale(Locale(c.locale));
        formatter.setTimeZone(zone(c.zone));
        EXPECT_EQ(formatter.string(moment), c.expected);
    }
}

TEST_F(DateFormatterTest, FollowsTheUsersLocaleAndZoneUnlessSet) {
    DateFormatter formatter("MMMM d, HH:mm");
    pin("en_US", "UTC");
    EXPECT_EQ(formatter.string(utc(2024, 3, 5, 14, 7)), "March 5, 14:07");
    pin("de_DE", "Europe/Berlin");
    EXPECT_EQ(formatter.string(utc(2024, 3, 5, 14, 7)), "März 5, 15:07");
}

TEST_F(DateFormatterTest, ParsingIsStrict) {
    DateFormatter formatter("MMMM dd, yyyy");
    formatter.setLocale(Locale("en_US"));
    formatter.setTimeZone(zone("Europe/Berlin"));
    // Berlin is one hour ahead here, so local midnight is 23:00 UTC on the day before.
    EXPECT_EQ(formatter.date("March 05, 2024"), utc(2024, 3, 4, 23));
    // Each rejected text would need lenient parsing to pass: a day out of range, a day the month
    // lacks, trailing text, another layout, or nothing at all.
    EXPECT_FALSE(formatter.date("March 32, 2024"));
    EXPECT_FALSE(formatter.date("February 30, 2024"));
    EXPECT_FALSE(formatter.date("March 05, 2024 and more"));
    EXPECT_FALSE(formatter.date("05.03.2024"));
    EXPECT_FALSE(formatter.date(""));
}

TEST_F(DateFormatterTest, OneStepPatternLeavesTheFormattersOwn) {
    DateFormatter formatter("yyyy");
    formatter.setLocale(Locale("en_US"));
    formatter.setTimeZone(zone("UTC"));
    // The pattern passed to string applies to this call only. The next two lines show the stored
    // pattern is unchanged.
    EXPECT_EQ(formatter.string(utc(2024, 3, 5), "MMM d"), "Mar 5");
    EXPECT_EQ(formatter.dateFormat(), "yyyy");
    EXPECT_EQ(formatter.string(utc(2024, 3, 5)), "2024");
}

TEST_F(DateFormatterTest, OneSharedFormatterFromManyThreadsGivesTheSameTexts) {
    DateFormatter shared;
    shared.setLocale(Locale("en_US"));
    shared.setTimeZone(zone("Europe/Berlin"));
    const char* patterns[] = {"MMMM dd, yyyy", "EEEE, MMM dd, yyyy", "h:mm a", "yyyy-MM-dd HH:mm:ss"};
    auto run = [&](int offset) {
        std::vector<std::string> texts;
        for (int i = 0; i < 300; ++i) {
            // Steps of 97531 seconds, a little over a day and three hours, spread the 300 dates
            // across the year and the clock. Adding offset to the index gives different runs
            // different patterns at the same step.
            const Date date = utc(2023, 1, 1).addingSeconds(i * 97531.0);
            texts.push_back(shared.string(date, patterns[(i + offset) % 4]));
        }
        return texts;
    };
    const auto [alone, together] = plimset::test::runAloneAndTogether<std::vector<std::string>>(run);
    // Each run's texts depend only on its offset, so any difference between the two results comes
    // from state the calls share.
    EXPECT_EQ(together, alone);
}

}  // namespace
