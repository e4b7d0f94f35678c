#pragma once

#include <functional>
#include <source_location>
#include <string_view>

#include "core/Error.h"

// Checks a condition that cannot be false unless the program is wrong, on a path the program can survive:
//
//     if (!PLIMSET_SOFT_ASSERT(entry != keys.end(), "goalValue takes one of the four goal flags")) return {};
//
// In debug builds a false condition stops the program at once (message on stderr, then abort), like `assert`.
// In release builds it is reported once per occurrence through the installed handler and the program goes on
// the way the caller chose; the expression is the condition's value, so the caller can take that way. The
// condition is evaluated exactly once in both builds.
#define PLIMSET_SOFT_ASSERT(condition, what) \
    (static_cast<bool>(condition)            \
         ? true                              \
         : (::core::softAssertionFailed(#condition, (what), std::source_location::current()), false))

namespace core {

// What a soft assertion does when its condition is false.
enum class SoftAssertionMode {
    stop,    // debug builds: print and abort
    report,  // release builds: hand the failure to the handler and go on
};

// The error a failed soft assertion reports: domain "SoftAssertion", code 1, `what` as its description, and in
// userInfo "condition" (the checked text), "file" (the source file's base name) and "line".
inline constexpr const char* softAssertionDomain = "SoftAssertion";

// Receives the failures reported in `report` mode, with the place of the check. Any thread.
using SoftAssertionHandler = std::function<void(const Error& error, std::string_view file, unsigned line)>;

// Installs the handler; an empty one restores the default, which logs the analytics event
// "softAssertionFailed" with "what", "condition", "f" (file) and "ln" (line). Returns the previous handler.
SoftAssertionHandler setSoftAssertionHandler(SoftAssertionHandler handler);

// `stop` when NDEBUG is not defined, else `report`; tests may force either (returns the previous mode).
SoftAssertionMode softAssertionMode();
SoftAssertionMode setSoftAssertionMode(SoftAssertionMode mode);

// Called by PLIMSET_SOFT_ASSERT when its condition is false.
void softAssertionFailed(std::string_view condition, std::string_view what, std::source_location where);

}  // namespace core
