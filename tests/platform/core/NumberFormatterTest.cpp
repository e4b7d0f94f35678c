/*
 * Covers NumberFormatter's decimal, plain and ordinal texts per locale, its following of the
 * pinned user locale, a style given for one call, and one formatter shared across threads. It then
 * checks DurationFormatter's positional texts for chosen unit lists. The number cases use the
 * pinned-locale fixture; the duration cases need no locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "TimeTestSupport.h"
#include "core/DurationFormatter.h"
#include "core/NumberFormatter.h"

using core::DurationFormatter;
using core::DurationUnit;
using core::DurationUnits;
using core::Locale;
using core::NumberFormatter;

namespace {

class NumberFormatterTest : public plimset::test::PinnedLocaleTest {};

struct NumberCase {
    const char* locale;
    NumberFormatter::Style style;
    long long number;
    const char* expected;
};

TEST_F(NumberFormatterTest, DecimalAndOrdinalTexts) {
    using Style = NumberFormatter::Style;
    // English ordinals take st, nd or rd by the last digit, except when the last two digits are
    // 11, 12 or 13. That gives 11th and 111th but 21st and 101st. German ordinals append a period.
    const NumberCase cases[] = {
        {"en_US", Style::decimal, 1234567, "1,234,567"},
        {"en_US", Style::decimal, -42, "-42"},
        {"de_DE", Style::decimal, 1234567, "1.234.567"},
        {"en_US", Style::none, 1234567, "1234567"},
        {"en_US", Style::ordinal, 1, "1st"},
        {"en_US", Style::ordinal, 2, "2nd"},
        {"en_US", Style::ordinal, 3, "3rd"},
        {"en_US", Style::ordinal, 4, "4th"},
        {"en_US", Style::ordinal, 11, "11th"},
        {"en_US", Style::ordinal, 12, "12th"},
        {"en_US", Style::ordinal, 13, "13th"},
        {"en_US", Style::ordinal, 21, "21st"},
        {"en_US", Style::ordinal, 22, "22nd"},
        {"en_US", Style::ordinal, 101, "101st"},
        {"en_US", Style::ordinal, 111, "111th"},
        {"de_DE", Style::ordinal, 22, "22."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.number));
        EXPECT_EQ(NumberFormatter(c.style, Locale(c.locale)).string(c.number), c.expected);
    }
}

TEST_F(NumberFormatterTest, FollowsTheUsersLocale) {
    // Built without a locale, so it formats in whatever locale pin set last.
    const NumberFormatter formatter(NumberFormatter::Style::decimal);
    pin("en_US", "UTC");
    EXPECT_EQ(formatter.string(12345), "12,345");
    pin("de_DE", "UTC");
    EXPECT_EQ(formatter.string(12345), "12.345");
    // A style passed to string applies to that call only; numberStyle stays decimal.
    EXPECT_EQ(formatter.string(3, NumberFormatter::Style::ordinal), "3.");
    EXPECT_EQ(formatter.numberStyle(), NumberFormatter::Style::decimal);
}

TEST_F(NumberFormatterTest, OneSharedFormatterFromManyThreads) {
    NumberFormatter shared;
    shared.setLocale(Locale("en_US"));
    auto run = [&](int offset) {
        std::vector<std::string> texts;
        for (int i = 0; i < 500; ++i) {
            const auto style =
                (i + offset) % 2 == 0 ? NumberFormatter::Style::decimal : NumberFormatter::Style::ordinal;
            // string returns an optional, and "?" keeps a failed call visible in the compared
            // lists.
            texts.push_back(shared.string(i * 1237, style).value_or("?"));
        }
        return texts;
    };
    const auto [alone, together] = plimset::test::runAloneAndTogether<std::vector<std::string>>(run);
    EXPECT_EQ(together, alone);
}

struct DurationCase {
    double seconds;
    DurationUnits units;
    const char* expected;
};

// Positional, zero-padded: minutes and seconds always take two digits, a leading hour or day does not.
TEST(DurationFormatterTest, PositionalZeroPaddedTexts) {
    // Each list runs from the largest unit to the smallest. The first unit is unpadded and takes
    // whatever does not fit; the others take two digits.
    const DurationUnits ms{DurationUnit::minute, DurationUnit::second};
    const DurationUnits hms{DurationUnit::hour, DurationUnit::minute, DurationUnit::second};
    const DurationUnits dhms{DurationUnit::day, DurationUnit::hour, DurationUnit::minute, DurationUnit::second};
    // Worked cases: 90061 seconds is 86400 + 3600 + 60 + 1, so dhms gives 1:01:01:01. With only
    // minutes and seconds, 3723 seconds is 62 minutes and 3 seconds. -0.5 is cut to zero whole
    // seconds and shows no minus sign.
    const DurationCase cases[] = {
        {0, ms, "00:00"},
        {7, ms, "00:07"},
        {67, ms, "01:07"},
        {307, ms, "05:07"},
        {3723, ms, "62:03"},  // the leading unit takes what does not fit
        {0, hms, "0:00:00"},
        {67, hms, "0:01:07"},
        {3723, hms, "1:02:03"},
        {36000, hms, "10:00:00"},
        {360000, hms, "100:00:00"},
        {67.9, ms, "01:07"},  // cut to whole seconds
        {-67, ms, "-01:07"},
        {-0.5, ms, "00:00"},
        {90061, dhms, "1:01:01:01"},
        {3723, {DurationUnit::hour, DurationUnit::minute}, "1:02"},
        {59, {DurationUnit::hour, DurationUnit::minute}, "0:00"},
        {3723, {DurationUnit::second}, "3723"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DurationFormatter(c.units).string(c.seconds), c.expected);
    }
    // NaN, infinity and an empty unit list each give an empty optional rather than a text.
    EXPECT_FALSE(DurationFormatter(ms).string(std::nan("")));
    EXPECT_FALSE(DurationFormatter(ms).string(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(DurationFormatter(DurationUnits{}).string(5));
}

}  // namespace
