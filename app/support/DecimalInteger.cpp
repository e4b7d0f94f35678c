#include "support/DecimalInteger.h"

#include <algorithm>
#include <charconv>
#include <system_error>

std::optional<long long> parseDecimalInteger(std::string_view text) {
    const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = text.substr(signed_ ? 1 : 0);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars reads a leading "-" itself (so the most negative value is in range) but takes no "+".
    const std::string_view parsed = text.front() == '-' ? text : digits;
    long long value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}
