#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/Calendar.h"
#include "core/Locale.h"
#include "core/TimeZone.h"

namespace plimset::test {

// Pins the user's locale and time zone for one test and gives the environment's back afterwards.
class PinnedLocaleTest : public ::testing::Test {
protected:
    void TearDown() override {
        core::setCurrentLocale(std::nullopt);
        core::setCurrentTimeZone(std::nullopt);
    }
    static void pin(const std::string& locale, const std::string& zone) {
        core::setCurrentLocale(locale);
        ASSERT_TRUE(core::setCurrentTimeZone(zone));
    }
};

inline core::TimeZone zone(const std::string& identifier) { return core::TimeZone::named(identifier).value(); }

// A moment given as UTC wall time.
inline core::Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    const core::Calendar gmt(core::Locale::posix(), core::TimeZone::gmt());
    return gmt.date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second})
        .value();
}

// The moment as "yyyy-MM-dd HH:mm:ss" in the zone.
inline std::string wall(core::Date date, const std::string& identifier) {
    const core::Calendar calendar(core::Locale::posix(), zone(identifier));
    const core::DateComponents c = calendar.components(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", *c.year, *c.month, *c.day, *c.hour, *c.minute,
                  *c.second);
    return text;
}

}  // namespace plimset::test
