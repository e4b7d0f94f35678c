#pragma once

#include <optional>
#include <string_view>

// Whole numbers typed by the user, read strictly: an optional single "+" or "-", then one or more ASCII digits
// and nothing else (no spaces, no grouping separators, no decimal point), within the signed 64-bit range.
// Anything else gives nothing. "+12" is 12, "007" is 7, "-0" is 0.
std::optional<long long> parseDecimalInteger(std::string_view text);
