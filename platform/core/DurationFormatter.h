#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace core {

enum class DurationUnit : unsigned { day = 1u << 3, hour = 1u << 2, minute = 1u << 1, second = 1u << 0 };

// A set of duration units.
class DurationUnits {
public:
    DurationUnits() = default;
    DurationUnits(std::initializer_list<DurationUnit> units) {
        for (DurationUnit unit : units) {
            bits_ |= static_cast<unsigned>(unit);
        }
    }
    bool contains(DurationUnit unit) const { return (bits_ & static_cast<unsigned>(unit)) != 0; }
    bool empty() const { return bits_ == 0; }
    bool operator==(const DurationUnits&) const = default;

private:
    unsigned bits_ = 0;
};

// A length of time as positional, zero-padded text in the allowed units, largest first, joined by ":".
// Minutes and seconds always take two digits; hours and days take two digits after a larger unit and are not
// padded when they lead. The leading unit takes whatever does not fit in the units after it; the seconds
// are cut to whole seconds; a negative length gets a leading "-".
//
//   67 s, minutes + seconds          -> "01:07"      3723 s, minutes + seconds          -> "62:03"
//   3723 s, hours + minutes + seconds -> "1:02:03"    0 s, hours + minutes + seconds      -> "0:00:00"
//
// No text (none) for a length that is not a finite number or when no unit is allowed. Stateless, so safe
// from any thread.
class DurationFormatter {
public:
    explicit DurationFormatter(DurationUnits allowedUnits) : allowedUnits_(allowedUnits) {}

    DurationUnits allowedUnits() const { return allowedUnits_; }
    std::optional<std::string> string(double seconds) const;

private:
    DurationUnits allowedUnits_;
};

}  // namespace core
