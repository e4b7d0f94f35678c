#include "Decimal.h"

#include <cmath>

namespace purchases {
namespace {

constexpr int kMaxDigits = 12;
constexpr int kMaxScale = 6;

std::int64_t powerOfTen(int exponent) {
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    if (whole.size() + fraction.size() > kMaxDigits || fraction.size() > kMaxScale) return std::nullopt;
    std::int64_t units = 0;
    for (const std::string_view part : {whole, fraction}) {
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            units = units * 10 + (c - '0');
        }
    }
    return Decimal(units, static_cast<int>(fraction.size()));
}

std::string Decimal::toString() const {
    const std::int64_t divisor = powerOfTen(scale_);
    std::string text = std::to_string(units_ / divisor);
    if (scale_ == 0) return text;
    // The fraction digits, leading zeros kept: the remainder above one more power of ten, its first digit cut.
    const std::string fraction = std::to_string(divisor + units_ % divisor);
    return text + "." + fraction.substr(1);
}

double Decimal::toDouble() const { return static_cast<double>(units_) / static_cast<double>(powerOfTen(scale_)); }

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    // Both at the larger scale: at most 12 digits and 6 more places stay inside 64 bits.
    const int scale = std::max(scale_, other.scale_);
    return units_ * powerOfTen(scale - scale_) <=> other.units_ * powerOfTen(scale - other.scale_);
}

}  // namespace purchases
