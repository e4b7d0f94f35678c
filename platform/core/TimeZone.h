#pragma once

#include <optional>
#include <string>

#include "Date.h"

namespace core {

// A time zone by its identifier ("Europe/Berlin", "UTC", "GMT"). The autoupdating time zone stands for the
// user's time zone at the time of each use: the override set with `setCurrentTimeZone`, else the environment
// (TZ), else the host's zone.
class TimeZone {
public:
    // The autoupdating current time zone.
    TimeZone();

    static TimeZone autoupdatingCurrent() { return TimeZone(); }
    // The user's time zone now, as a fixed value.
    static TimeZone current();
    static TimeZone gmt();
    // A known zone by its identifier; none for an unknown one.
    static std::optional<TimeZone> named(const std::string& identifier);

    // The identifier in force (resolved now for the autoupdating zone).
    std::string identifier() const;
    bool isAutoupdating() const { return !identifier_.has_value(); }
    // Offset from GMT at the given moment, in seconds.
    int secondsFromGMT(Date date) const;

    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::optional<std::string> identifier_;
};

// Overrides the user's time zone for the whole process (tests pin it); std::nullopt goes back to the
// environment. False, with nothing changed, for an unknown zone.
bool setCurrentTimeZone(std::optional<std::string> identifier);

}  // namespace core
