#pragma once

#include <compare>
#include <limits>

namespace core {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, as a double. Stored and exported formats rely on
// this reference date; conversions to 1970-based seconds are explicit.
class Date {
public:
    static constexpr double kSecondsFrom1970To2001 = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromSecondsSince2001(double seconds) { return Date(seconds); }
    static constexpr Date fromSecondsSince1970(double seconds) { return Date(seconds - kSecondsFrom1970To2001); }
    // The current wall time of the clock in force (the manual clock in tests).
    static Date now();
    static constexpr Date distantPast() { return Date(-63113904000.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double secondsSince2001() const { return seconds_; }
    constexpr double secondsSince1970() const { return seconds_ + kSecondsFrom1970To2001; }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }

    // Bit-exact comparison of the stored doubles.
    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

}  // namespace core
