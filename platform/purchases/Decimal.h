#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace purchases {

// A non-negative price as an exact decimal ("0.99", "12", "4.5"): up to 12 digits, of which at most 6
// are fraction digits. Compared by value, so "4.50" equals "4.5".
class Decimal {
public:
    Decimal() = default;
    // None for anything but digits with at most one point between them.
    static std::optional<Decimal> parse(std::string_view text);

    // The value with its fraction digits, as it was read ("4.50" stays "4.50").
    std::string toString() const;
    double toDouble() const;

    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == std::strong_ordering::equal; }

private:
    Decimal(std::int64_t units, int scale) : units_(units), scale_(scale) {}
    std::int64_t units_ = 0;  // the value times 10^scale
    int scale_ = 0;
};

}  // namespace purchases
