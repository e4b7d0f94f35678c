#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/Locale.h"
#include "core/TimeZone.h"
#include "support/WireDateFormat.h"

using core::Date;

namespace {

const Date kMoment = Date::fromSecondsSince1970(1709647629.123);  // 2024-03-05 14:07:09.123 UTC

class WireDateFormatTest : public ::testing::Test {
protected:
    void TearDown() override {
        core::setCurrentLocale(std::nullopt);
        core::setCurrentTimeZone(std::nullopt);
    }
};

TEST_F(WireDateFormatTest, WritesMillisecondsAndZInEveryLocaleAndZone) {
    EXPECT_EQ(WireDateFormat::string(kMoment), "2024-03-05T14:07:09.123Z");
    core::setCurrentLocale("ar_EG");
    ASSERT_TRUE(core::setCurrentTimeZone("Asia/Kolkata"));
    EXPECT_EQ(WireDateFormat::string(kMoment), "2024-03-05T14:07:09.123Z");
    // Cut, not rounded, to three digits; the calendar year, not the week-based one.
    EXPECT_EQ(WireDateFormat::string(Date::fromSecondsSince1970(1709647629.123987)), "2024-03-05T14:07:09.123Z");
    EXPECT_EQ(WireDateFormat::string(Date::fromSecondsSince1970(1609372800.0)), "2020-12-31T00:00:00.000Z");
    EXPECT_EQ(WireDateFormat::string(Date::fromSecondsSince2001(0)), "2001-01-01T00:00:00.000Z");
}

TEST_F(WireDateFormatTest, RoundTripsToTheMillisecond) {
    EXPECT_EQ(WireDateFormat::date(WireDateFormat::string(kMoment)), kMoment);
    const Date fine = Date::fromSecondsSince1970(1709647629.123456);
    const Date back = WireDateFormat::date(WireDateFormat::string(fine)).value();
    EXPECT_EQ(back, kMoment);
    for (double seconds : {0.0, 0.001, 0.999, 0.5, 86399.999}) {
        const Date date = Date::fromSecondsSince1970(1700000000.0 + seconds);
        EXPECT_EQ(WireDateFormat::date(WireDateFormat::string(date)), date) << seconds;
    }
}

// Far from 2001 a date's double holds only microseconds: every four-digit year still writes back the text it was
// read from, whatever the length of its fraction, and that text reads back to the same date.
TEST_F(WireDateFormatTest, EarlyYearsWriteBackTheMillisecondTheyWereReadAs) {
    const std::pair<const char*, const char*> cases[] = {
        {"0864-03-05T14:07:09.2Z", "0864-03-05T14:07:09.200Z"},
        {"0864-03-05T14:07:09.20Z", "0864-03-05T14:07:09.200Z"},
        {"0001-01-01T00:00:00.001Z", "0001-01-01T00:00:00.001Z"},
        {"0099-12-31T23:59:59.999Z", "0099-12-31T23:59:59.999Z"},
        {"0500-07-01T06:30:00.7Z", "0500-07-01T06:30:00.700Z"},
        {"1000-06-15T12:00:00.5Z", "1000-06-15T12:00:00.500Z"},
        {"1600-02-29T08:30:00.07Z", "1600-02-29T08:30:00.070Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"9999-12-31T23:59:59.998Z", "9999-12-31T23:59:59.998Z"},
    };
    for (const auto& [text, written] : cases) {
        const auto date = WireDateFormat::date(text);
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(WireDateFormat::string(*date), written) << text;
        EXPECT_EQ(WireDateFormat::date(written), date) << text;
    }
}

TEST_F(WireDateFormatTest, StrictReadingRejectsOtherShapes) {
    const char* rejected[] = {
        "",
        "garbage",
        "2024-03-05T14:07:09Z",       // no milliseconds
        "2024-03-05T14:07:09.123",    // no zone
        "2024-03-05 14:07:09.123Z",   // no T
        "2024-3-5T14:07:09.123Z",     // unpadded month and day
        "2024-02-30T14:07:09.123Z",   // no such day
        "2024-03-05T24:07:09.123Z",   // no such hour
        "2024-03-05T14:07:09.123Z ",  // trailing blank
        "2024-03-05T14:07:09.123Zjunk",
        "1709647629.123",
    };
    for (const char* text : rejected) {
        EXPECT_FALSE(WireDateFormat::date(text)) << text;
    }
    // A year of more than four digits, or control characters, read as a date whose text did not read back.
    EXPECT_FALSE(WireDateFormat::date("109292-03-05T04:07:09.300Z"));
    EXPECT_FALSE(WireDateFormat::date("2024-03-05T14:\v\v07:09.123Z"));
    EXPECT_FALSE(WireDateFormat::date("2024-03-05T14:07:09.123Z\t"));
    // A fraction of some fifty digits once brought the process down inside the date library.
    for (const int digits : {19, 50, 110}) {
        const std::string text = "2023-03-05T14:07:09." + std::string(static_cast<std::size_t>(digits), '0') + "123Z";
        EXPECT_FALSE(WireDateFormat::date(text)) << digits << " digits";
    }
}

// What the strict reading of the pattern still accepts, read as the moment it names.
TEST_F(WireDateFormatTest, OffsetsAndOtherAcceptedFormsNameTheirMoment) {
    const std::pair<const char*, double> accepted[] = {
        {"2024-03-05T15:07:09.123+01:00", 0}, {"2024-03-05T15:07:09.123+0100", 0}, {"2024-03-05T09:07:09.123-05:00", 0},
        {"2024-03-05T14:07:09.123z", 0},      {"2024-03-05T14:07:09.12Z", -0.003}, {" 2024-03-05T14:07:09.123Z", 0},
    };
    for (const auto& [text, difference] : accepted) {
        const auto date = WireDateFormat::date(text);
        ASSERT_TRUE(date) << text;
        EXPECT_NEAR(date->secondsSince(kMoment), difference, 1e-6) << text;
    }
}

TEST_F(WireDateFormatTest, JsonStringValues) {
    const nlohmann::json body = {{"start", WireDateFormat::encode(kMoment)}};
    EXPECT_EQ(body.dump(), R"({"start":"2024-03-05T14:07:09.123Z"})");
    EXPECT_EQ(WireDateFormat::decode(nlohmann::json::parse(body.dump())["start"]), kMoment);
    EXPECT_FALSE(WireDateFormat::decode(nlohmann::json(1709647629.123)));
    EXPECT_FALSE(WireDateFormat::decode(nlohmann::json()));
    EXPECT_FALSE(WireDateFormat::decode(nlohmann::json("2024-03-05")));
}

}  // namespace
